#include "scenario.h"

#include <charconv>
#include <map>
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
    Rule rule;
    std::size_t i = 0;
    if (w[i] != "*") {
      const auto command = HexByte(w[i]);
      if (!command) return fail("a command is two hex digits or *: " + w[i]);
      rule.command = *command;
    }
    ++i;
    if (i < w.size() && w[i] != "data" && w[i] != "status") {
      const auto function = HexByte(w[i]);
      if (!function || rule.command < 0) return fail("expected data, status or a function");
      rule.function = *function;
      ++i;
    }
    if (i >= w.size()) return fail("expected data or status");
    if (w[i] == "status") {
      rule.answer.status = true;
      const auto status = i + 1 < w.size() ? StatusByte(w[i + 1]) : std::nullopt;
      if (!status) return fail("a status is ACK, NACK1..NACK5 or a hex byte");
      rule.answer.statusByte = *status;
      i += 2;
    } else if (w[i] == "data") {
      for (++i; i < w.size(); ++i) {
        const auto byte = HexByte(w[i]);
        if (!byte) break;
        rule.answer.data.push_back(*byte);
      }
    } else {
      return fail("expected data or status, not " + w[i]);
    }
    for (; i < w.size(); ++i) {
      if (!rule.answer.faults.Apply(w[i])) return fail("unknown fault or hex byte: " + w[i]);
    }
    scenario.rules_.push_back(std::move(rule));
  }
  return scenario;
}

Answer Scenario::Find(std::uint8_t command, const ostrel::Bytes& params) const {
  const int function = params.empty() ? -2 : params[0];
  for (int pass = 0; pass < 3; ++pass) {
    for (const Rule& r : rules_) {
      const bool match = pass == 0   ? r.command == command && r.function == function
                         : pass == 1 ? r.command == command && r.function < 0
                                     : r.command < 0;
      if (match) return r.answer;
    }
  }
  Answer nack;
  nack.status = true;
  nack.statusByte = 0x01;
  return nack;
}

}  // namespace zsim
