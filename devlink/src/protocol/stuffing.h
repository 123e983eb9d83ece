#pragma once

#include "bytes.h"

namespace ostrel {

constexpr std::uint8_t kFrameStart = 0xFD;
constexpr std::uint8_t kFrameEnd = 0xFE;
constexpr std::uint8_t kEscape = 0xFF;

// FF -> FF 00, FE -> FF 01, FD -> FF 02, in that order.
Bytes StuffBytes(ByteView body);

// FF 02 -> FD, FF 01 -> FE, FF 00 -> FF, in that order; any other FF passes.
Bytes UnstuffBytes(ByteView body);
// The same into out, in the room it already has.
void UnstuffBytes(ByteView body, Bytes& out);

// A frame as it goes on the line: FD, the body stuffed, FE.
Bytes WrapFrame(ByteView body);
// The same into frame, in the room it already has.
void WrapFrame(ByteView body, Bytes& frame);

}  // namespace ostrel
