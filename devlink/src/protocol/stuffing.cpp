#include "stuffing.h"

namespace ostrel {
namespace {

// The second byte of an escape pair, or -1 for a byte that goes as it is.
constexpr int EscapeCode(std::uint8_t b) {
  return b == kEscape ? 0x00 : b == kFrameEnd ? 0x01 : b == kFrameStart ? 0x02 : -1;
}

void AppendStuffed(Bytes& out, ByteView body) {
  for (std::uint8_t b : body) {
    const int code = EscapeCode(b);
    if (code < 0) {
      out.push_back(b);
    } else {
      out.push_back(kEscape);
      out.push_back(static_cast<std::uint8_t>(code));
    }
  }
}

}  // namespace

// Stuffing is defined as three replacements in turn (FF, then FE, then FD).
// None of them makes a byte that a later one replaces, so one pass over the
// body, each byte on its own, gives the same bytes.
Bytes StuffBytes(ByteView body) {
  Bytes out;
  out.reserve(body.size() * 2);
  AppendStuffed(out, body);
  return out;
}

Bytes WrapFrame(ByteView body) {
  Bytes frame;
  WrapFrame(body, frame);
  return frame;
}

void WrapFrame(ByteView body, Bytes& frame) {
  frame.clear();
  frame.reserve(body.size() * 2 + 2);
  frame.push_back(kFrameStart);
  AppendStuffed(frame, body);
  frame.push_back(kFrameEnd);
}

// Unstuffing is defined as the replacements FF 02, FF 01, FF 00 in turn,
// each scanning left to right without rescanning. Every pattern is FF and
// a byte below FF, and no replacement makes an FF or a byte below 03 next to
// one, so the pairs the three passes find are the pairs one pass from the
// left finds: an FF followed by 00, 01 or 02 is a pair, any other FF is
// itself.
Bytes UnstuffBytes(ByteView body) {
  Bytes out;
  UnstuffBytes(body, out);
  return out;
}

void UnstuffBytes(ByteView body, Bytes& out) {
  static constexpr std::uint8_t kPlain[] = {kEscape, kFrameEnd, kFrameStart};
  out.clear();
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const std::uint8_t b = body[i];
    if (b == kEscape && i + 1 < body.size() && body[i + 1] <= 0x02) {
      out.push_back(kPlain[body[++i]]);
    } else {
      out.push_back(b);
    }
  }
}

}  // namespace ostrel
