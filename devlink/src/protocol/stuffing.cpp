#include "stuffing.h"

#include <algorithm>
#include <array>

namespace ostrel {

Bytes ReplaceAll(ByteView data, ByteView pattern, ByteView replacement) {
  Bytes out;
  out.reserve(data.size());
  std::size_t i = 0;
  while (i < data.size()) {
    if (!pattern.empty() && data.size() - i >= pattern.size() &&
        std::equal(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(i))) {
      out.insert(out.end(), replacement.begin(), replacement.end());
      i += pattern.size();
    } else {
      out.push_back(data[i++]);
    }
  }
  return out;
}

namespace {

struct Escape {
  std::uint8_t plain;
  std::array<std::uint8_t, 2> escaped;
};

// In stuffing order; unstuffing runs it backwards.
constexpr std::array<Escape, 3> kEscapes{{
    {kEscape, {kEscape, 0x00}},
    {kFrameEnd, {kEscape, 0x01}},
    {kFrameStart, {kEscape, 0x02}},
}};

}  // namespace

Bytes StuffBytes(ByteView body) {
  Bytes out(body.begin(), body.end());
  for (const Escape& e : kEscapes) {
    const std::array<std::uint8_t, 1> plain{e.plain};
    out = ReplaceAll(out, plain, e.escaped);
  }
  return out;
}

Bytes WrapFrame(ByteView body) {
  const Bytes stuffed = StuffBytes(body);
  Bytes frame;
  frame.reserve(stuffed.size() + 2);
  frame.push_back(kFrameStart);
  frame.insert(frame.end(), stuffed.begin(), stuffed.end());
  frame.push_back(kFrameEnd);
  return frame;
}

Bytes UnstuffBytes(ByteView body) {
  Bytes out(body.begin(), body.end());
  for (auto e = kEscapes.rbegin(); e != kEscapes.rend(); ++e) {
    const std::array<std::uint8_t, 1> plain{e->plain};
    out = ReplaceAll(out, e->escaped, plain);
  }
  return out;
}

}  // namespace ostrel
