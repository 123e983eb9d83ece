#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "stream_framer.h"

namespace zmon {

// A capture file in the pcapng format that Wireshark and tshark read: one
// interface of the link type USER0 (147), which the Zorvan dissector
// takes, and one packet a frame (or noise, or a cut frame) with its time
// in microseconds and its direction: outbound from the host, inbound from
// the reader, unknown on a shared line. The comment carries the line's
// mode, so that the dissector reads the frame as the monitor did.
class PcapngWriter {
 public:
  static constexpr std::uint16_t kLinkTypeUser0 = 147;

  // Writes the section and interface headers at once.
  explicit PcapngWriter(std::ostream& out);

  void Write(Side side, std::uint64_t timeUs, ByteView bytes, const std::string& comment);

 private:
  std::ostream& out_;
};

// The comment of a packet read in this mode: "check=crc16 address=yes".
std::string ModeComment(std::uint32_t checkMode, bool addressByte);

}  // namespace zmon
