#include "pcapng_writer.h"

#include <array>

namespace zmon {
namespace {

constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 1;
constexpr std::uint32_t kEnhancedPacket = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
constexpr std::uint16_t kShbUserAppl = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kIfTsResol = 9;
constexpr std::uint16_t kEpbFlags = 2;

// Little-endian, whatever the machine: the byte-order magic says so.
class Block {
 public:
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Raw(ByteView data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void Option(std::uint16_t code, ByteView value) {
    U16(code);
    U16(static_cast<std::uint16_t>(value.size()));
    Raw(value);
  }
  void Option(std::uint16_t code, const std::string& text) {
    Option(code, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void EndOfOptions() {
    U16(kOptEnd);
    U16(0);
  }
  // Type, total length, the body, total length again.
  void WriteTo(std::ostream& out, std::uint32_t type) const {
    const auto total = static_cast<std::uint32_t>(bytes_.size() + 12);
    Block frame;
    frame.U32(type);
    frame.U32(total);
    frame.bytes_.insert(frame.bytes_.end(), bytes_.begin(), bytes_.end());
    frame.U32(total);
    out.write(reinterpret_cast<const char*>(frame.bytes_.data()),
              static_cast<std::streamsize>(frame.bytes_.size()));
  }

 private:
  Bytes bytes_;
};

std::uint32_t DirectionFlags(Side side) {
  switch (side) {
    case Side::Host:
      return 2;  // outbound
    case Side::Reader:
      return 1;  // inbound
    case Side::Shared:
      return 0;
  }
  return 0;
}

}  // namespace

PcapngWriter::PcapngWriter(std::ostream& out) : out_(out) {
  Block section;
  section.U32(kByteOrderMagic);
  section.U16(1);
  section.U16(0);
  section.U32(0xFFFFFFFF);  // section length unknown: 64 bits of -1
  section.U32(0xFFFFFFFF);
  section.Option(kShbUserAppl, std::string("zorvan monitor"));
  section.EndOfOptions();
  section.WriteTo(out_, kSectionHeader);

  Block interface;
  interface.U16(kLinkTypeUser0);
  interface.U16(0);
  interface.U32(0);  // no snap length
  interface.Option(kIfName, std::string("zorvan line"));
  const std::array<std::uint8_t, 1> microseconds{6};
  interface.Option(kIfTsResol, microseconds);
  interface.EndOfOptions();
  interface.WriteTo(out_, kInterfaceDescription);
}

void PcapngWriter::Write(Side side, std::uint64_t timeUs, ByteView bytes,
                         const std::string& comment) {
  Block packet;
  packet.U32(0);
  packet.U32(static_cast<std::uint32_t>(timeUs >> 32));
  packet.U32(static_cast<std::uint32_t>(timeUs));
  packet.U32(static_cast<std::uint32_t>(bytes.size()));
  packet.U32(static_cast<std::uint32_t>(bytes.size()));
  packet.Raw(bytes);
  const std::uint32_t direction = DirectionFlags(side);
  const std::array<std::uint8_t, 4> flagBytes{static_cast<std::uint8_t>(direction), 0, 0, 0};
  packet.Option(kEpbFlags, flagBytes);
  if (!comment.empty()) packet.Option(kOptComment, comment);
  packet.EndOfOptions();
  packet.WriteTo(out_, kEnhancedPacket);
}

std::string ModeComment(std::uint32_t checkMode, bool addressByte) {
  static const char* const kNames[] = {"none", "sum", "crc16", "fcs"};
  return std::string("check=") + (checkMode < 4 ? kNames[checkMode] : "none") +
         " address=" + (addressByte ? "yes" : "no");
}

}  // namespace zmon
