#pragma once

#include <cstdint>
#include <map>

#include "time_stats.h"

namespace zterm {

// What a polling run has seen so far: how many exchanges ended with each
// result code, their times, and the rate.
class TPollStats {
 public:
  void Add(std::uint8_t code, double ms);
  void Clear();

  std::uint64_t Count() const { return times_.Count(); }
  std::uint64_t CountOf(std::uint8_t code) const;
  const std::map<std::uint8_t, std::uint64_t>& Results() const { return results_; }
  const TimeStats& Times() const { return times_; }
  // Answers whose checksum was wrong (result F8), and the reader's own
  // complaints of the request's checksum (NACK1).
  std::uint64_t ChecksumErrors() const;
  // Exchanges per second over seconds of polling.
  double Rate(double seconds) const;

 private:
  std::map<std::uint8_t, std::uint64_t> results_;
  TimeStats times_;
};

}  // namespace zterm
