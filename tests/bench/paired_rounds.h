#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace bench_support {

// One way of doing an exchange; false when it failed.
struct Variant {
  std::string name;
  std::function<bool()> once;
};

// Per variant, the median exchange time of each round, in microseconds.
struct RoundTimes {
  std::vector<std::string> names;
  std::vector<std::vector<double>> perRound;  // [variant][round]
  std::string error;                          // empty when every exchange worked
};

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(mid), v.end());
  return v[mid];
}

// Runs rounds of exchanges: in each slot of a round every variant does one
// exchange, in a fresh random order for every slot, so that whatever the
// machine does at a moment falls on all variants alike and none always runs
// right after another. A ratio is then taken within each round, between
// figures measured side by side, and its spread over the rounds says how
// noisy it is. The first round only warms up and is not kept.
inline RoundTimes RunPairedRounds(std::vector<Variant>& variants, int rounds, int slots,
                                  std::uint32_t seed) {
  using Clock = std::chrono::steady_clock;
  RoundTimes out;
  for (auto& v : variants) out.names.push_back(v.name);
  out.perRound.assign(variants.size(), {});
  std::mt19937 rng(seed);
  std::vector<std::size_t> order(variants.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<std::vector<double>> slotTimes(variants.size());
  for (int round = 0; round <= rounds; ++round) {
    for (auto& t : slotTimes) t.clear();
    for (int slot = 0; slot < slots; ++slot) {
      std::shuffle(order.begin(), order.end(), rng);
      for (std::size_t i : order) {
        const auto start = Clock::now();
        const bool ok = variants[i].once();
        const auto end = Clock::now();
        if (!ok) {
          out.error = variants[i].name + " failed";
          return out;
        }
        slotTimes[i].push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
    }
    if (round == 0) continue;
    for (std::size_t i = 0; i < variants.size(); ++i)
      out.perRound[i].push_back(Median(slotTimes[i]));
  }
  return out;
}

}  // namespace bench_support
