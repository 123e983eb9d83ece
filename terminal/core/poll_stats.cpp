/*
 * Tallies exchanges by result code and by time; Add feeds both, and Rate relies on the count kept
 * with the times.
 */
#include "poll_stats.h"

namespace zterm {

void TPollStats::Add(std::uint8_t code, double ms) {
  ++results_[code];
  times_.Add(ms);
}

void TPollStats::Clear() { *this = TPollStats(); }

// Uses find, since operator[] would add unseen codes to Results().
std::uint64_t TPollStats::CountOf(std::uint8_t code) const {
  const auto it = results_.find(code);
  return it == results_.end() ? 0 : it->second;
}

std::uint64_t TPollStats::ChecksumErrors() const { return CountOf(0xF8) + CountOf(0x01); }

double TPollStats::Rate(double seconds) const {
  return seconds > 0 ? static_cast<double>(Count()) / seconds : 0;
}

}  // namespace zterm
