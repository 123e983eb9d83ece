#pragma once

#include <cstdint>
#include <istream>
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

struct Answer {
  bool status = false;          // a status answer (2A and the status byte)
  std::uint8_t statusByte = 0;  // for status answers
  ostrel::Bytes data;           // for data answers
  Faults faults;
};

// The reader's answers: one rule a line, looked up by command and, for
// commands with functions, by the first parameter byte.
class Scenario {
 public:
  // Reads rules from in; on a bad line returns nothing and explains in error.
  static std::optional<Scenario> Parse(std::istream& in, std::string* error);

  // The rule for a request: command and function first, then the command
  // alone, then "*". Without one the reader answers NACK1.
  Answer Find(std::uint8_t command, const ostrel::Bytes& params) const;

  std::size_t size() const { return rules_.size(); }

 private:
  struct Rule {
    int command = -1;   // -1: any
    int function = -1;  // -1: any
    Answer answer;
  };
  std::vector<Rule> rules_;
};

}  // namespace zsim
