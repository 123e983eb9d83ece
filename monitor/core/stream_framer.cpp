#include "stream_framer.h"

#include "stuffing.h"

namespace zmon {

void StreamFramer::Feed(ByteView bytes, std::uint64_t timeUs, std::vector<Segment>& out) {
  // A frame left open across a silence longer than allowed is over before
  // these bytes came.
  Tick(timeUs, out);
  for (std::uint8_t b : bytes) Take(b, timeUs, out);
}

void StreamFramer::Take(std::uint8_t byte, std::uint64_t timeUs, std::vector<Segment>& out) {
  if (skipping_) {
    // The rest of an overlong frame counts as cut with it, byte by byte
    // dropped; the next FD starts afresh.
    if (byte == ostrel::kFrameEnd) skipping_ = false;
    if (byte != ostrel::kFrameStart) return;
    skipping_ = false;
  }
  if (byte == ostrel::kFrameStart) {
    // The frame under way, or the noise before it, ends where the new one starts.
    if (!held_.empty()) Emit(inFrame_ ? Segment::Kind::Cut : Segment::Kind::Noise, out);
    inFrame_ = true;
  }
  if (held_.empty()) startUs_ = timeUs;
  held_.push_back(byte);
  lastUs_ = timeUs;
  if (inFrame_ && byte == ostrel::kFrameEnd) {
    Emit(Segment::Kind::Frame, out);
    inFrame_ = false;
  } else if (inFrame_ && held_.size() >= kLongestFrame) {
    Emit(Segment::Kind::Cut, out);
    inFrame_ = false;
    skipping_ = true;
  } else if (!inFrame_ && held_.size() >= kLongestNoise) {
    Emit(Segment::Kind::Noise, out);
  }
}

void StreamFramer::Tick(std::uint64_t nowUs, std::vector<Segment>& out) {
  if (held_.empty() || nowUs - lastUs_ <= silenceUs_) return;
  Emit(inFrame_ ? Segment::Kind::Cut : Segment::Kind::Noise, out);
  inFrame_ = false;
}

void StreamFramer::Finish(std::vector<Segment>& out) {
  if (!held_.empty()) Emit(inFrame_ ? Segment::Kind::Cut : Segment::Kind::Noise, out);
  inFrame_ = false;
  skipping_ = false;
}

void StreamFramer::Emit(Segment::Kind kind, std::vector<Segment>& out) {
  out.push_back(Segment{kind, side_, std::move(held_), startUs_, lastUs_});
  held_.clear();
}

}  // namespace zmon
