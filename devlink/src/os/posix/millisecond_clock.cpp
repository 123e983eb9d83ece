/*
 * Counts monotonic milliseconds and sleeps on through signal interruptions.
 */
#include "millisecond_clock.h"

#include <time.h>

namespace ostrel {

std::uint32_t MillisecondCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // Wraps to 0 after 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

void SleepMilliseconds(std::uint32_t ms) {
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupting signal leaves the unslept rest in pause.
  while (nanosleep(&pause, &pause) != 0) {
  }
}

}  // namespace ostrel
