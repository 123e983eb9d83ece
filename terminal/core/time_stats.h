#pragma once

#include <cstdint>
#include <map>

namespace zterm {

// Times of exchanges in bounded memory, however long a soak runs: each
// time falls into a bucket that keeps its nine leading binary digits of
// nanoseconds, so quantiles are right to within 0.2 %; the least and the
// greatest are kept exactly.
class TimeStats {
 public:
  void Add(double ms);

  std::uint64_t Count() const { return count_; }
  double Min() const { return min_; }
  double Max() const { return max_; }
  // The nearest-rank quantile (0.5 the median, 0.99 the 99th percentile).
  double Quantile(double q) const;

 private:
  std::map<std::uint64_t, std::uint64_t> buckets_;  // lower bound in ns: count
  std::uint64_t count_ = 0;
  double min_ = 0, max_ = 0;
};

}  // namespace zterm
