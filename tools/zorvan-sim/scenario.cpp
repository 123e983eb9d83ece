#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>

namespace zsim {
namespace {

std::optional<std::uint8_t> HexByte(const std::string& word) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  if (ec != std::errc() || end != word.data() + word.size() || word.size() > 2) return {};
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint32_t> Number(const std::string& text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

std::optional<std::uint8_t> StatusByte(const std::string& word) {
  static const std::map<std::string, std::uint8_t> names{{"ACK", 0x55},   {"NACK1", 0x01},
                                                         {"NACK2", 0x02}, {"NACK3", 0x03},
                                                         {"NACK4", 0x04}, {"NACK5", 0x05}};
  const auto named = names.find(word);
  if (named != names.end()) return named->second;
  return HexByte(word);
}

// Takes hex bytes from w[i] on, as long as there are any.
ostrel::Bytes TakeHex(const std::vector<std::string>& w, std::size_t& i) {
  ostrel::Bytes bytes;
  for (; i < w.size(); ++i) {
    const auto byte = HexByte(w[i]);
    if (!byte) break;
    bytes.push_back(*byte);
  }
  return bytes;
}

bool ValidName(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(),
                                      [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

std::size_t CommonPrefix(const ostrel::Bytes& a, const ostrel::Bytes& b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

}  // namespace

bool Faults::Apply(const std::string& word) {
  const auto eq = word.find('=');
  const std::string name = word.substr(0, eq);
  if (eq == std::string::npos) {
    bool* flag = name == "badsum"    ? &badChecksum
                 : name == "badseq"  ? &badSequence
                 : name == "echo"    ? &echo
                 : name == "silence" ? &silence
                 : name == "hangup"  ? &hangup
                                     : nullptr;
    if (flag) *flag = true;
    return flag != nullptr;
  }
  if (name == "after") {
    const std::string hex = word.substr(eq + 1);
    if (hex.empty() || hex.size() % 2 != 0) return false;
    ostrel::Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const auto byte = HexByte(hex.substr(i, 2));
      if (!byte) return false;
      bytes.push_back(*byte);
    }
    after = bytes;
    return true;
  }
  const auto value = Number(word.substr(eq + 1));
  std::uint32_t* field = name == "delay"    ? &delayMs
                         : name == "gap"    ? &gapMs
                         : name == "pieces" ? &pieces
                         : name == "pause"  ? &pauseMs
                         : name == "noise"  ? &noise
                         : name == "grow"   ? &grow
                         : name == "flood"  ? &floodMs
                         : name == "cut"    ? &cut
                                            : nullptr;
  if (!field || !value || (field == &pieces && *value == 0)) return false;
  *field = *value;
  return true;
}

void Answer::Resolve(ReaderState& state, const ostrel::Bytes& params) {
  if (!remember.empty()) {
    const std::size_t skip = rememberAfterFunction && !params.empty() ? 1 : 0;
    state[remember].assign(params.begin() + static_cast<std::ptrdiff_t>(skip), params.end());
  }
  // From the last place back, so that the earlier places stay where they are.
  for (auto r = recalls.rbegin(); r != recalls.rend(); ++r) {
    const ostrel::Bytes& value = state[r->second];
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(r->first), value.begin(), value.end());
  }
  recalls.clear();
}

std::optional<Scenario> Scenario::Parse(std::istream& in, std::string* error) {
  Scenario scenario;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;

    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (w[0] == "state") {
      std::size_t i = 2;
      if (w.size() < 2 || !ValidName(w[1])) return fail("state wants a name of letters, digits, _");
      scenario.state_[w[1]] = TakeHex(w, i);
      if (i != w.size()) return fail("a state's value is hex bytes, not " + w[i]);
      continue;
    }
    if (w[0] == "unseen") {
      static const std::map<std::string, Unseen> policies{
          {"nack", Unseen::Nack}, {"silence", Unseen::Silence}, {"nearest", Unseen::Nearest}};
      const auto policy = w.size() == 2 ? policies.find(w[1]) : policies.end();
      if (policy == policies.end()) return fail("unseen wants nack, silence or nearest");
      scenario.unseen_ = policy->second;
      continue;
    }
    Rule rule;
    std::size_t i = 0;
    if (w[i].starts_with('@')) {
      const auto address = HexByte(w[i].substr(1));
      if (!address) return fail("an address is @ and two hex digits: " + w[i]);
      rule.address = *address;
      if (++i >= w.size()) return fail("expected a command after the address");
    }
    if (w[i] != "*") {
      const auto command = HexByte(w[i]);
      if (!command) return fail("a command is two hex digits or *: " + w[i]);
      rule.command = *command;
    }
    ++i;
    if (i < w.size() && w[i] == "params") {
      if (rule.command < 0) return fail("params need a command");
      rule.params = TakeHex(w, ++i);
    } else if (i < w.size() && w[i] != "data" && w[i] != "status") {
      const auto function = HexByte(w[i]);
      if (!function || rule.command < 0) return fail("expected data, status or a function");
      rule.function = *function;
      ++i;
    }
    if (i >= w.size()) return fail("expected data or status");
    Answer& answer = rule.answer;
    if (w[i] == "status") {
      answer.status = true;
      const auto status = i + 1 < w.size() ? StatusByte(w[i + 1]) : std::nullopt;
      if (!status) return fail("a status is ACK, NACK1..NACK5 or a hex byte");
      answer.statusByte = *status;
      i += 2;
    } else if (w[i] == "data") {
      for (++i; i < w.size(); ++i) {
        if (w[i].starts_with("random=")) {
          const auto n = Number(w[i].substr(7));
          if (!n || *n > 65536) return fail("random= wants a number of bytes up to 65536");
          answer.randomBytes = *n;
          continue;
        }
        if (w[i].starts_with('$')) {
          const std::string name = w[i].substr(1);
          if (!scenario.state_.contains(name)) return fail("no state line names " + name);
          answer.recalls.emplace_back(answer.data.size(), name);
          continue;
        }
        const auto byte = HexByte(w[i]);
        if (!byte) break;
        answer.data.push_back(*byte);
      }
    } else {
      return fail("expected data or status, not " + w[i]);
    }
    for (; i < w.size(); ++i) {
      if (w[i].starts_with("set=")) {
        answer.remember = w[i].substr(4);
        answer.rememberAfterFunction = rule.function >= 0;
        if (!scenario.state_.contains(answer.remember)) {
          return fail("no state line names " + answer.remember);
        }
      } else if (!answer.faults.Apply(w[i])) {
        return fail("unknown fault or hex byte: " + w[i]);
      }
    }
    scenario.rules_.push_back(std::move(rule));
  }
  return scenario;
}

int Scenario::Rule::Match(std::uint8_t a, std::uint8_t c, const ostrel::Bytes& p) const {
  if (address >= 0 && address != a) return -1;
  if (command >= 0 && command != c) return -1;
  if (params && *params != p) return -1;
  if (function >= 0 && (p.empty() || p[0] != function)) return -1;
  return (address >= 0 ? 8 : 0) + (params ? 4 : function >= 0 ? 2 : 0) + (command >= 0 ? 1 : 0);
}

std::optional<Answer> Scenario::Nearest(std::uint8_t a, std::uint8_t c,
                                        const ostrel::Bytes& p) const {
  const Rule* best = nullptr;
  std::pair<int, std::size_t> bestScore{-1, 0};
  for (const Rule& r : rules_) {
    if (r.command != c || (r.address >= 0 && r.address != a)) continue;
    const std::pair<int, std::size_t> score{r.address >= 0 ? 1 : 0,
                                            r.params ? CommonPrefix(*r.params, p) : 0};
    if (score > bestScore) {
      best = &r;
      bestScore = score;
    }
  }
  if (!best) return std::nullopt;
  return best->answer;
}

Answer Scenario::Find(std::uint8_t address, std::uint8_t command,
                      const ostrel::Bytes& params) const {
  const Rule* best = nullptr;
  int bestScore = -1;
  for (const Rule& r : rules_) {
    const int score = r.Match(address, command, params);
    if (score > bestScore) {
      best = &r;
      bestScore = score;
    }
  }
  if (best) return best->answer;
  if (unseen_ == Unseen::Nearest) {
    if (auto near = Nearest(address, command, params)) return *near;
  }
  Answer unseen;
  unseen.status = true;
  unseen.statusByte = 0x01;
  unseen.faults.silence = unseen_ == Unseen::Silence;
  return unseen;
}

}  // namespace zsim
