#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "ostrel232.h"

namespace ostrel {

// The two timeouts of an answer wait on the 32-bit millisecond counter:
// ReadTotalTimeout from the end of sending, ReadNextByteTimeout from the
// last byte once an answer has started. Differences are unsigned and the
// comparisons strict.
class AnswerTimer {
 public:
  AnswerTimer(const TPortParams& port, std::uint32_t sent)
      : total_(port.ReadTotalTimeout), nextByte_(port.ReadNextByteTimeout), t0_(sent) {}

  // Takes a new reading of the counter. After a wrap (a start later than
  // now) the times restart from now instead of being taken modulo 2^32, as
  // the library has always timed its waits: a wait across the wrap lasts
  // up to one timeout longer, never shorter.
  void Tick(std::uint32_t now) {
    now_ = now;
    if (t0_ > now) t0_ = now;
    if (tLast_ > now) tLast_ = now;
  }

  void BytesArrived() { tLast_ = now_; }

  bool Expired(bool started) const {
    return now_ - t0_ > total_ || (started && now_ - tLast_ > nextByte_);
  }

  // How long the next wait for bytes may last: one millisecond past the
  // nearer deadline.
  int WaitMs(bool started) const {
    std::uint64_t wait = Left(now_ - t0_, total_);
    if (started) wait = std::min(wait, Left(now_ - tLast_, nextByte_));
    return static_cast<int>(std::min<std::uint64_t>(wait, std::numeric_limits<int>::max()));
  }

 private:
  static std::uint64_t Left(std::uint32_t elapsed, std::uint32_t limit) {
    return elapsed > limit ? 0 : std::uint64_t{limit} - elapsed + 1;
  }

  std::uint32_t total_;
  std::uint32_t nextByte_;
  std::uint32_t t0_;
  std::uint32_t tLast_ = 0;
  std::uint32_t now_ = t0_;
};

}  // namespace ostrel
