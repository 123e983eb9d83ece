#pragma once

#include <vector>

#include "frame_decoder.h"
#include "stream_framer.h"

namespace zmon {

// The protocol's mode (checksum, address byte) read from the traffic when
// nobody gave it: the checksum that the frames' last bytes are, and the
// address byte from how an answer repeats its request (00, then the
// request's sequence; an echo of the request is no answer) or how the
// requests' first bytes run.
class ModeGuess {
 public:
  void Add(const Segment& frame);
  // Enough frames for a guess that chance will not mislead: two requests,
  // or a request and what followed it from the reader.
  bool Ready() const;
  zterm::FrameRules Guess() const;

 private:
  struct Seen {
    Side side;
    Bytes body;  // unstuffed, without the delimiters
  };
  static bool Answers(const Seen& request, const Seen& frame);
  std::uint32_t GuessCheckMode() const;
  bool GuessAddressByte(std::uint32_t checkMode) const;

  std::vector<Seen> frames_;
};

}  // namespace zmon
