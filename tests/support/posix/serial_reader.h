#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "sandbox_stores.h"
#include "simulator.h"

namespace testing_support {

// A simulated reader on a serial line, answering as scenario says: the
// simulator on a pseudo-terminal linked as COM<Com()> in the sandbox's
// port map, stopped when this goes.
class SerialReader {
 public:
  SerialReader(const TerminalSandbox& sandbox, const std::string& scenario)
      : simulator_(Arguments(sandbox, scenario)) {}

  int Com() const { return kCom; }

 private:
  static constexpr int kCom = 3;

  static std::vector<std::string> Arguments(const TerminalSandbox& sandbox,
                                            const std::string& scenario) {
    std::ofstream(sandbox.File("scenario")) << scenario;
    return {"--com",      std::to_string(kCom),    "--link-dir", sandbox.File("ports"),
            "--scenario", sandbox.File("scenario")};
  }

  Simulator simulator_;
};

}  // namespace testing_support
