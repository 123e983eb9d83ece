#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"

namespace zsim {

// Ways a reader can misbehave when it answers.
struct Faults {
  std::uint32_t delayMs = 0;   // before the answer
  std::uint32_t gapMs = 0;     // between every two bytes
  std::uint32_t pieces = 1;    // the answer in this many writes...
  std::uint32_t pauseMs = 20;  // ...this far apart
  std::uint32_t noise = 0;     // random bytes (never FD or FE) before the answer
  std::uint32_t grow = 0;      // more data bytes after the rule's own
  std::uint32_t floodMs = 0;   // random bytes for this long before the answer
  std::uint32_t cut = 0;       // only the first this many bytes go out (0: all)
  ostrel::Bytes after;         // sent right after the answer
  bool badChecksum = false;    // the checksum's last byte is off by one
  bool badSequence = false;    // the sequence byte is one behind
  bool echo = false;           // the request comes back first
  bool silence = false;        // no answer at all
  bool hangup = false;         // the line is closed instead of answered

  // Applies one "name" or "name=value" word; false when it is not a fault.
  bool Apply(const std::string& word);
};

// What the reader remembers between requests: named byte strings that a
// write command sets and a read command answers with.
using ReaderState = std::map<std::string, ostrel::Bytes>;

struct Answer {
  bool status = false;            // a status answer (2A and the status byte)
  std::uint8_t statusByte = 0;    // for status answers
  ostrel::Bytes data;             // for data answers
  std::uint32_t randomBytes = 0;  // random=N: this many random data bytes follow
  Faults faults;
  // Where the answer's data take a remembered value ($NAME), in order.
  std::vector<std::pair<std::size_t, std::string>> recalls;
  // set=NAME: the request's parameters (after the function byte, where the
  // rule names one) are remembered as NAME.
  std::string remember;
  bool rememberAfterFunction = false;

  // Remembers and recalls: what a stateful reader does with this request.
  void Resolve(ReaderState& state, const ostrel::Bytes& params);
};

// What the reader does with a request no rule covers.
enum class Unseen { Nack, Silence, Nearest };

// The reader's answers: one rule a line. A rule may name the address it is
// for (@HH), the command, and either the function (the first parameter
// byte) or all of the parameters (params HEX...); the most particular rule
// that matches answers, the first of equals in the file.
class Scenario {
 public:
  // Reads rules from in; on a bad line returns nothing and explains in error.
  static std::optional<Scenario> Parse(std::istream& in, std::string* error);

  // The answer to a request. Without a rule, as the scenario's "unseen"
  // line says: NACK1 (the default), silence, or the rule of the same
  // command whose parameters begin most like the request's.
  Answer Find(std::uint8_t address, std::uint8_t command, const ostrel::Bytes& params) const;

  // The remembered values as the scenario's state lines set them.
  const ReaderState& InitialState() const { return state_; }
  std::size_t size() const { return rules_.size(); }

 private:
  struct Rule {
    int address = -1;   // -1: any
    int command = -1;   // -1: any
    int function = -1;  // -1: any
    std::optional<ostrel::Bytes> params;
    Answer answer;

    // How particular a match is; negative when it does not match.
    int Match(std::uint8_t address, std::uint8_t command, const ostrel::Bytes& params) const;
  };
  std::optional<Answer> Nearest(std::uint8_t address, std::uint8_t command,
                                const ostrel::Bytes& params) const;

  std::vector<Rule> rules_;
  ReaderState state_;
  Unseen unseen_ = Unseen::Nack;
};

}  // namespace zsim
