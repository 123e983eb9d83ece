#include "frame_summary.h"

namespace zmon {

FrameSummary Summarise(const zterm::DecodedFrame& decoded) {
  FrameSummary s;
  std::size_t at = 0;
  for (const zterm::FrameField& field : decoded.fields) {
    for (const zterm::WireByte& b : field.bytes) {
      if (b.Stuffed()) s.stuffed.push_back({at, b.wire, b.value});
      at += b.wire.size();
      switch (field.kind) {
        case zterm::FieldKind::Address:
          s.address = b.value;
          break;
        case zterm::FieldKind::Sequence:
          s.sequence = b.value;
          break;
        case zterm::FieldKind::Command:
          s.command = b.value;
          break;
        case zterm::FieldKind::Status:
          s.status = b.value;
          break;
        case zterm::FieldKind::Data:
          s.data.push_back(b.value);
          break;
        case zterm::FieldKind::Checksum:
          s.checksum.push_back(b.value);
          break;
        default:
          break;
      }
    }
  }
  return s;
}

std::string CommandName(const zterm::Catalogue& catalogue, std::uint8_t command,
                        const zterm::Bytes& data) {
  const zterm::TCmd* found = nullptr;
  for (const zterm::TCmd& e : catalogue) {
    if (e.FuncCode == -1 && e.CmdCode == command) found = &e;
  }
  if (!found) return "";
  std::string name = found->Name;
  if (data.empty()) return name;
  for (const zterm::TCmd& e : catalogue) {
    if (e.FuncCode == data[0] && e.CmdCode == command) return name + " / " + e.Name;
  }
  return name;
}

}  // namespace zmon
