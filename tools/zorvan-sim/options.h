#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "reader.h"

namespace zsim {

struct Options {
  ReaderSettings reader;
  std::string scenarioFile;            // empty: every request is answered NACK1
  std::vector<ScheduledFault> faults;  // from the start
  std::uint64_t seed = 0;              // of every random choice
  std::string controlPath;             // the control socket, if any
  std::string linkDir;                 // where to link the port as com<N>
  int comPort = 0;                     // 0: no link
  int netPort = 0;                     // 0: a pseudo-terminal; else TCP or UDP
  bool tcp = false;
  std::string bindAddress = "0.0.0.0";
  bool quiet = false;  // report no exchanges
  // --from-recording: write the scenario of a recording and end.
  std::string recordingFile;
  bool keepDelays = false;
  Unseen unseen = Unseen::Nack;
  bool formatGiven = false;  // --check or --no-address
  bool help = false;
  bool version = false;
};

// Parses the command line; on a mistake returns nothing and explains in error.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string* error);

extern const char kUsage[];

}  // namespace zsim
