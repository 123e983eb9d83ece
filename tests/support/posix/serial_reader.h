#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "sandbox_stores.h"
#include "simulator.h"

namespace testing_support {

// A simulated reader on COM<com>, answering as scenario says (with the
// simulator's further options): the simulator on a pseudo-terminal linked
// in the sandbox's port map, stopped when this goes.
class SerialReader {
 public:
  SerialReader(const TerminalSandbox& sandbox, int com, const std::string& scenario,
               const std::vector<std::string>& options = {})
      : simulator_(Arguments(sandbox, com, scenario, options)) {}

  // Reads report lines until one starts with prefix; false on timeout.
  bool WaitFor(const std::string& prefix, int timeoutMs) {
    return simulator_.WaitFor(prefix, timeoutMs);
  }

  // Every report line read so far.
  const std::vector<std::string>& Lines() const { return simulator_.Lines(); }

 private:
  static std::vector<std::string> Arguments(const TerminalSandbox& sandbox, int com,
                                            const std::string& scenario,
                                            const std::vector<std::string>& options) {
    const std::string file = sandbox.File("scenario-com" + std::to_string(com));
    std::ofstream(file) << scenario;
    std::vector<std::string> args{
        "--com", std::to_string(com), "--link-dir", sandbox.File("ports"), "--scenario", file};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  }

  Simulator simulator_;
};

}  // namespace testing_support
