#pragma once

#include <cstdint>
#include <vector>

#include "bytes.h"

namespace zmon {

using ostrel::Bytes;
using ostrel::ByteView;

// Who put the bytes on the line: the host program sends requests, the
// reader answers. A half-duplex line heard on one wire carries both, and
// which one sent a frame is read from the frame itself.
enum class Side { Host, Reader, Shared };

// A piece of one direction's byte stream: a whole frame (FD to FE), bytes
// outside any frame, or a frame that never ended (a later FD, the line
// falling silent for longer than a reader may pause inside an answer, or a
// frame longer than any the library accepts).
struct Segment {
  enum class Kind { Frame, Noise, Cut };
  Kind kind;
  Side side;
  Bytes wire;
  std::uint64_t startUs;  // when its first byte was read
  std::uint64_t endUs;    // when its last byte was read
};

// Splits what one direction of the line carries into segments, as the
// bytes come. Every byte given ends up in exactly one segment, in order,
// except the rest of a frame longer than kLongestFrame: that frame is given
// out as cut at the limit and its bytes up to the next FD or FE are dropped,
// so that memory stays bounded. Noise comes out in pieces of at most
// kLongestNoise bytes.
class StreamFramer {
 public:
  static constexpr std::size_t kLongestFrame = 64 * 1024;
  static constexpr std::size_t kLongestNoise = 4096;

  StreamFramer(Side side, std::uint64_t silenceUs) : side_(side), silenceUs_(silenceUs) {}

  void Feed(ByteView bytes, std::uint64_t timeUs, std::vector<Segment>& out);
  // The line has been silent until nowUs: a frame left open for longer
  // than the silence allowed is cut, and noise before it is given out.
  void Tick(std::uint64_t nowUs, std::vector<Segment>& out);
  // Whatever is held, given out as it stands.
  void Finish(std::vector<Segment>& out);

 private:
  void Emit(Segment::Kind kind, std::vector<Segment>& out);
  void Take(std::uint8_t byte, std::uint64_t timeUs, std::vector<Segment>& out);

  Side side_;
  std::uint64_t silenceUs_;
  bool inFrame_ = false;
  bool skipping_ = false;  // inside a frame given up as too long, until its FE
  Bytes held_;
  std::uint64_t startUs_ = 0;
  std::uint64_t lastUs_ = 0;
};

}  // namespace zmon
