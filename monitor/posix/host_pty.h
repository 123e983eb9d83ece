#pragma once

#include <optional>
#include <string>

#include "bytes.h"
#include "line_source.h"

namespace zmon {

// The host program's end of a line between: a pseudo-terminal in raw mode
// whose far end stays open here, so that the host's closing it between
// exchanges is no hang-up; linked where the host program looks for its
// port, and unlinked again when this goes away (the COM number's link that
// was there before put back).
class HostPty {
 public:
  explicit HostPty(const HostEnd& end);
  ~HostPty();
  HostPty(const HostPty&) = delete;
  HostPty& operator=(const HostPty&) = delete;

  int Fd() const { return master_; }
  // "COM8 (/dev/pts/5)" or the link's path with the device.
  std::string Describe() const;

  // Writes all of bytes to the host, dropping them when the host reads
  // nothing for half a second, as a wire would.
  void Send(ostrel::ByteView bytes);
  // After a request: a host that died in its exchange leaves the line
  // exclusive, which would keep the next one out.
  void ReleaseExclusive();

 private:
  void Release();

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::string link_;
  int comPort_ = 0;
  // What the COM number's link led to before this one took its place.
  std::string linkFolder_;
  std::optional<std::string> linkBefore_;
};

}  // namespace zmon
