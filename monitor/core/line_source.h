#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chunk_queue.h"

namespace zmon {

// Where the monitor hears the line: between the host program and the
// reader (forwarding every byte both ways), or on tap lines it only reads.
// Its readers run on threads of their own and put what they read into the
// queue until Stop, or until the line goes away (then Failure says why and
// the queue is closed).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual void Start(ChunkQueue& queue) = 0;
  virtual void Stop() = 0;
  // "COM8 (/dev/pts/5) <-> COM7 (/dev/pts/3)", "tap /dev/ttyUSB0, /dev/ttyUSB1".
  virtual std::string Describe() const = 0;
  // Why the line ended by itself; nothing while it runs or after Stop.
  virtual std::optional<std::string> Failure() const = 0;
};

// The host program's end of a line between: a pseudo-terminal linked as
// com<comPort> in linkDir (the port map's first folder when empty), or at
// linkPath.
struct HostEnd {
  int comPort = 0;
  std::string linkDir;
  std::string linkPath;
};

// The real serial line, taken as the library takes a port: the port
// lock of comPort (0: no number, no lock) and the line itself, waiting
// up to waitMs for another holder of either.
struct SerialLine {
  int comPort = 0;
  std::string device;
  std::uint32_t baud = 115200;
  std::uint32_t waitMs = 1000;
};

// A network reader, and where the host program connects instead.
struct NetworkLine {
  bool tcp = true;
  std::string listenHost;
  std::uint16_t listenPort = 0;
  std::string readerHost;
  std::uint16_t readerPort = 0;
};

// Each throws SourceError when the line cannot be had.
std::unique_ptr<LineSource> OpenBetweenSerial(const HostEnd& host, const SerialLine& line);
std::unique_ptr<LineSource> OpenBetweenNetwork(const NetworkLine& line);
// One device: a half-duplex line heard on one wire; two: the host's half,
// then the reader's.
std::unique_ptr<LineSource> OpenTap(const std::vector<std::string>& devices, std::uint32_t baud);

class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Microseconds since 1970, as the capture files keep time.
std::uint64_t WallClockUs();

}  // namespace zmon

namespace zmon {

// True when standard output is a terminal, where the monitor's lines are
// coloured.
bool StandardOutputIsTerminal();

}  // namespace zmon
