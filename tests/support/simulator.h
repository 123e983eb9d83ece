#pragma once

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"

namespace testing_support {

// A zorvan-sim process, started with the given arguments (after prefix, a
// command that runs it, such as ip netns exec) and stopped when this goes
// away. Its report lines are read as they come.
class Simulator {
 public:
  explicit Simulator(std::vector<std::string> args, std::vector<std::string> prefix = {})
      : child_(CommandLine(std::move(args), std::move(prefix))) {
    if (!WaitFor("ready", 5000)) throw std::runtime_error("the simulator did not start");
  }

  // Reads report lines until one starts with prefix; false on timeout.
  bool WaitFor(const std::string& prefix, int timeoutMs, std::string* found = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (std::optional<std::string> line = child_.TakeLine()) {
        lines_.push_back(*line);
        if (line->rfind(prefix, 0) == 0) {
          if (found) *found = *line;
          return true;
        }
      }
      const int left = MsUntil(deadline);
      if (left == 0 || !child_.ReadSome(left)) return false;
    }
  }

  // Sends the simulator signal and waits for it to end; its exit status
  // (as waitpid gives it).
  int EndBy(int signal) { return child_.EndBy(signal); }

  pid_t Pid() const { return child_.Pid(); }

  // Every line read so far.
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  static std::vector<std::string> CommandLine(std::vector<std::string> args,
                                              std::vector<std::string> prefix) {
    prefix.push_back(ZORVAN_SIM_PATH);
    prefix.insert(prefix.end(), args.begin(), args.end());
    return prefix;
  }

  ChildProcess child_;
  std::vector<std::string> lines_;
};

}  // namespace testing_support
