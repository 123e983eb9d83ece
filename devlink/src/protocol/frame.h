#pragma once

#include <cstdint>

#include "bytes.h"
#include "checksum.h"

namespace ostrel {

// How frames are built and read in both directions.
struct FrameFormat {
  bool addressByte = true;  // false when DisableAddress is set
  CheckMode checkMode = CheckMode::Sum;
};

// The sequence number runs 0..250 and then starts again at 0.
constexpr std::uint8_t kLastSequence = 250;
constexpr std::uint8_t NextSequence(std::uint8_t seq) {
  return seq >= kLastSequence ? 0 : static_cast<std::uint8_t>(seq + 1);
}

// FD, the stuffed body (address, sequence, command, parameters, checksum), FE.
Bytes BuildRequestFrame(const FrameFormat& format, std::uint8_t address, std::uint8_t sequence,
                        std::uint8_t command, ByteView params);
// The same into frame, with body as room for the body before it is
// stuffed: an exchange after exchange keeps both and allocates nothing.
void BuildRequestFrame(const FrameFormat& format, std::uint8_t address, std::uint8_t sequence,
                       std::uint8_t command, ByteView params, Bytes& body, Bytes& frame);

// The outcome of checking an answer frame. On success (code 0) data holds the
// answer data; for any other code it is empty.
struct AnswerCheck {
  std::uint8_t code;
  Bytes data;
};

// Checks an answer frame (from its opening FD to the end of what was
// received) against the request's sequence and command byte, in the order
// length, checksum, sequence, status mark or command echo. Answers whose data
// would exceed maxData bytes are refused as malformed.
AnswerCheck CheckAnswerFrame(const FrameFormat& format, ByteView frame, std::uint8_t sequence,
                             std::uint8_t command, std::size_t maxData);

// The same check with the answer's body unstuffed into body, room that the
// caller keeps, and the data a view of it.
struct AnswerView {
  std::uint8_t code;
  ByteView data;
};
AnswerView CheckAnswerFrame(const FrameFormat& format, ByteView frame, std::uint8_t sequence,
                            std::uint8_t command, std::size_t maxData, Bytes& body);

}  // namespace ostrel
