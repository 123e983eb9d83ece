#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.h"
#include "zorvan_json.h"

namespace testing_support {

// Its output matches the schema of zorvan's JSON in docs/.
inline std::string SchemaFailures(const std::string& output) {
  ZorvanJsonCheck check;
  check.Add("monitor", output);
  return check.Failures();
}

// `zorvan monitor --json ...` as a process (after prefix, a command that
// runs it): its JSON Lines read as they come, Ctrl+C to end it as a user
// would.
class MonitorProcess {
 public:
  MonitorProcess(std::vector<std::string> args, std::vector<std::string> prefix = {})
      : child_(CommandLine(std::move(args), std::move(prefix))) {}

  ~MonitorProcess() {
    if (child_.Pid() > 0) Stop();
  }

  MonitorProcess(const MonitorProcess&) = delete;
  MonitorProcess& operator=(const MonitorProcess&) = delete;

  // Reads objects until one of this type; false on timeout or end.
  bool WaitFor(const std::string& type, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (std::size_t seen = 0;;) {
      for (; seen < objects_.size(); ++seen) {
        if (objects_[seen].value("type", "") == type) return true;
      }
      const int left = MsUntil(deadline);
      if (left == 0 || !ReadSome(left)) return false;
    }
  }

  // Ctrl+C, then everything it still writes; its exit status.
  int Stop() {
    child_.Signal(SIGINT);
    while (ReadSome(10000)) {
    }
    const int status = child_.Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::vector<nlohmann::json>& Objects() const { return objects_; }
  // Everything it printed, one JSON document a line.
  const std::string& Output() const { return output_; }
  std::vector<nlohmann::json> OfType(const std::string& type) const {
    std::vector<nlohmann::json> found;
    for (const auto& o : objects_) {
      if (o.value("type", "") == type) found.push_back(o);
    }
    return found;
  }

 private:
  static std::vector<std::string> CommandLine(std::vector<std::string> args,
                                              std::vector<std::string> prefix) {
    prefix.insert(prefix.end(), {ZORVAN_PATH, "--json", "monitor"});
    prefix.insert(prefix.end(), args.begin(), args.end());
    return prefix;
  }

  bool ReadSome(int timeoutMs) {
    if (!child_.ReadSome(timeoutMs)) return false;
    while (std::optional<std::string> line = child_.TakeLine()) {
      output_ += *line + "\n";
      objects_.push_back(nlohmann::json::parse(*line));
    }
    return true;
  }

  ChildProcess child_;
  std::string output_;
  std::vector<nlohmann::json> objects_;
};

}  // namespace testing_support
