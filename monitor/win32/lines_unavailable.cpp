#include "line_source.h"

namespace zmon {
namespace {

[[noreturn]] void Unavailable() {
  throw SourceError(
      "the line monitor runs on Linux only: Windows makes no pseudo-terminal to put between "
      "the host program and the reader");
}

}  // namespace

std::unique_ptr<LineSource> OpenBetweenSerial(const HostEnd&, const SerialLine&) { Unavailable(); }
std::unique_ptr<LineSource> OpenBetweenNetwork(const NetworkLine&) { Unavailable(); }
std::unique_ptr<LineSource> OpenTap(const std::vector<std::string>&, std::uint32_t) {
  Unavailable();
}

}  // namespace zmon

namespace zmon {

// The Windows console shows no colour escapes unless asked to; plain lines.
bool StandardOutputIsTerminal() { return false; }

}  // namespace zmon
