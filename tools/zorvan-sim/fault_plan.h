#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scenario.h"

namespace zsim {

// A fault word with when it strikes: "badsum" on every answer,
// "badsum,every=300" on every 300th, "silence,p=0.01" on one answer in a
// hundred at random, "delay=900,p=0.2,from=10s,for=5s" only within a window
// of time that opens when the fault is switched on.
struct ScheduledFault {
  std::string word;  // as Faults::Apply takes it
  std::uint32_t every = 1;
  double probability = 1.0;
  std::uint64_t fromMs = 0;
  std::uint64_t forMs = 0;  // 0: for as long as the fault stays on

  // Reads the text form; on a mistake returns nothing and explains in why.
  static std::optional<ScheduledFault> Parse(const std::string& text, std::string* why);
  // The fault's own name: "delay" of "delay=900,p=0.2".
  std::string Name() const;
  std::string Text() const;
};

// Decides, answer by answer, which of the faults that are on strike it.
// Every random choice is drawn from one generator seeded once, one draw per
// random fault per answer whether it strikes or not, so that a run with the
// same seed and the same faults strikes the same answers again.
class FaultPlan {
 public:
  explicit FaultPlan(std::uint64_t seed) : random_(seed) {}

  // Switches a fault on at nowMs, replacing one of the same name.
  void Add(const ScheduledFault& fault, std::uint64_t nowMs);
  // Switches the faults of this name off; false when none was on.
  bool Remove(const std::string& name);
  void Clear() { entries_.clear(); }

  // Applies to faults what strikes the next answer, sent at nowMs; returns
  // the words that struck.
  std::vector<std::string> ApplyTo(Faults& faults, std::uint64_t nowMs);

  std::vector<std::string> Describe() const;
  std::mt19937_64& Random() { return random_; }

 private:
  struct Entry {
    ScheduledFault fault;
    std::uint64_t onSinceMs = 0;
    std::uint64_t answersInWindow = 0;
  };
  std::vector<Entry> entries_;
  std::mt19937_64 random_;
};

}  // namespace zsim
