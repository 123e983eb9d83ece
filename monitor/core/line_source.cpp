#include "line_source.h"

#include <chrono>

namespace zmon {

std::uint64_t WallClockUs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace zmon
