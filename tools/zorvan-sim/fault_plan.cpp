#include "fault_plan.h"

#include <charconv>
#include <sstream>

namespace zsim {
namespace {

std::optional<std::uint64_t> Unsigned(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

// "250ms", "10s", "2m"; a bare number is milliseconds.
std::optional<std::uint64_t> Milliseconds(std::string_view text) {
  std::uint64_t unit = 1;
  if (text.ends_with("ms")) {
    text.remove_suffix(2);
  } else if (text.ends_with('s')) {
    text.remove_suffix(1);
    unit = 1000;
  } else if (text.ends_with('m')) {
    text.remove_suffix(1);
    unit = 60'000;
  }
  const auto n = Unsigned(text);
  if (!n || *n > UINT64_MAX / unit) return {};
  return *n * unit;
}

// "0.01" or "1%": a probability from 0 to 1.
std::optional<double> Probability(std::string_view text) {
  double scale = 1.0;
  if (text.ends_with('%')) {
    text.remove_suffix(1);
    scale = 100.0;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return {};
  value /= scale;
  if (!(value >= 0.0 && value <= 1.0)) return {};
  return value;
}

}  // namespace

std::optional<ScheduledFault> ScheduledFault::Parse(const std::string& text, std::string* why) {
  ScheduledFault f;
  std::istringstream parts(text);
  std::string part;
  std::getline(parts, f.word, ',');
  if (!Faults().Apply(f.word)) {
    *why = "unknown fault: " + f.word;
    return {};
  }
  bool rated = false;
  while (std::getline(parts, part, ',')) {
    const auto eq = part.find('=');
    const std::string key = part.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
    bool ok = true;
    if (key == "every" && !rated) {
      const auto n = Unsigned(value);
      ok = n && *n >= 1 && *n <= UINT32_MAX;
      if (ok) f.every = static_cast<std::uint32_t>(*n);
      rated = true;
    } else if (key == "p" && !rated) {
      const auto p = Probability(value);
      ok = p.has_value();
      if (ok) f.probability = *p;
      rated = true;
    } else if (key == "from" || key == "for") {
      const auto ms = Milliseconds(value);
      ok = ms && (key == "from" || *ms > 0);
      if (ok) (key == "from" ? f.fromMs : f.forMs) = *ms;
    } else {
      ok = false;
    }
    if (!ok) {
      *why = "in " + text + ": " + part +
             " is not every=N, p=P (0..1 or %), from=TIME or for=TIME (ms, s or m)"
             ", and every or p only once";
      return {};
    }
  }
  return f;
}

std::string ScheduledFault::Name() const { return word.substr(0, word.find('=')); }

std::string ScheduledFault::Text() const {
  std::ostringstream out;
  out << word;
  if (every != 1) out << ",every=" << every;
  if (probability != 1.0) out << ",p=" << probability;
  if (fromMs != 0) out << ",from=" << fromMs << "ms";
  if (forMs != 0) out << ",for=" << forMs << "ms";
  return out.str();
}

void FaultPlan::Add(const ScheduledFault& fault, std::uint64_t nowMs) {
  Remove(fault.Name());
  entries_.push_back({fault, nowMs, 0});
}

bool FaultPlan::Remove(const std::string& name) {
  return std::erase_if(entries_, [&](const Entry& e) { return e.fault.Name() == name; }) > 0;
}

std::vector<std::string> FaultPlan::ApplyTo(Faults& faults, std::uint64_t nowMs) {
  std::vector<std::string> struck;
  for (Entry& e : entries_) {
    const ScheduledFault& f = e.fault;
    const std::uint64_t since = nowMs - e.onSinceMs;
    if (since < f.fromMs || (f.forMs != 0 && since >= f.fromMs + f.forMs)) continue;
    bool strikes = ++e.answersInWindow % f.every == 0;
    if (f.probability < 1.0) {
      // Drawn even when the count says no, so that the draws line up with
      // the answers whatever the other faults do.
      const bool drawn = std::uniform_real_distribution<double>(0.0, 1.0)(random_) < f.probability;
      strikes = strikes && drawn;
    }
    if (strikes && faults.Apply(f.word)) struck.push_back(f.word);
  }
  return struck;
}

std::vector<std::string> FaultPlan::Describe() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) out.push_back(e.fault.Text());
  return out;
}

}  // namespace zsim
