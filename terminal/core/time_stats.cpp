/*
 * Counts times in buckets that widen as the values grow, and answers quantiles by walking them in
 * ascending order. Milliseconds come in and go out; bucket keys are nanoseconds.
 */
#include "time_stats.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zterm {
namespace {

constexpr int kKeptBits = 9;

// 1001 is 10 bits wide, so one low bit is cleared and it shares bucket 1000 with 1000 itself.
std::uint64_t LowerBound(std::uint64_t ns) {
  const auto width = static_cast<int>(std::bit_width(ns));
  if (width <= kKeptBits) return ns;
  const int shift = width - kKeptBits;
  return ns >> shift << shift;
}

// The middle of the bucket that starts at lower.
double Middle(std::uint64_t lower) {
  const auto width = static_cast<int>(std::bit_width(lower));
  const std::uint64_t size = width <= kKeptBits ? 1 : std::uint64_t{1} << (width - kKeptBits);
  return (static_cast<double>(lower) + static_cast<double>(size - 1) / 2) / 1e6;
}

}  // namespace

void TimeStats::Add(double ms) {
  // A negative time would wrap to a huge key in the unsigned cast below.
  ms = std::max(ms, 0.0);
  min_ = count_ == 0 ? ms : std::min(min_, ms);
  max_ = count_ == 0 ? ms : std::max(max_, ms);
  ++count_;
  ++buckets_[LowerBound(static_cast<std::uint64_t>(std::llround(ms * 1e6)))];
}

double TimeStats::Quantile(double q) const {
  if (count_ == 0) return 0;
  // For q = 0.5 and four times the rank is 2; q = 0 is raised to rank 1.
  const auto rank = std::clamp<std::uint64_t>(
      static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))), 1, count_);
  // The ends are known exactly.
  if (rank == count_) return max_;
  if (rank == 1) return min_;
  std::uint64_t seen = 0;
  for (const auto& [lower, n] : buckets_) {
    seen += n;
    // A bucket's middle can lie outside the times actually recorded.
    if (seen >= rank) return std::clamp(Middle(lower), min_, max_);
  }
  return max_;
}

}  // namespace zterm
