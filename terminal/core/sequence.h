#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "field_layout.h"
#include "hex_text.h"
#include "request_rules.h"
#include "result_texts.h"

namespace zterm {

// A test run written by hand: the connection, then steps that each send one
// request and say what must come back. Read from a file by
// ReadSequenceFile; run by TSequenceRunner.

// The values a step's bytes can take from the run: the serial number, four
// bytes least significant first as the helper window inserts it, and the
// local date and time, six bytes as the helper window's date button gives
// them.
enum class TVariable { Serial, Now };

struct TVariableValues {
  std::uint32_t serial = 0;
  Bytes now;  // year modulo 100, month, day, hour, minute, second
};

// Hex bytes with variables among them: "01 ${serial} FF".
class THexTemplate {
 public:
  struct Piece {
    Bytes bytes;
    std::optional<TVariable> variable;  // set: the piece is the variable's bytes
  };

  THexTemplate() = default;
  explicit THexTemplate(std::vector<Piece> pieces) : pieces_(std::move(pieces)) {}

  Bytes Fill(const TVariableValues& values) const;
  // Takes the first byte off when the template begins with bytes rather
  // than a variable.
  std::optional<std::uint8_t> TakeFirstByte();
  // The same bytes with prefix before them.
  THexTemplate WithPrefix(Bytes prefix) const;
  // The length once filled: every variable has a length of its own.
  std::size_t Size() const;
  bool Uses(TVariable variable) const;
  bool Empty() const { return pieces_.empty(); }

 private:
  std::vector<Piece> pieces_;
};

// What an exchange's result code must be.
struct TResultExpectation {
  enum class Kind { Code, AnyStatus, Any };
  Kind kind = Kind::Code;
  std::uint8_t code = 0;

  bool Accepts(std::uint8_t result) const;
  std::string Text() const;  // "00", "any status", "any"
};

// One way an exchange differed from what the step expects.
struct TDifference {
  enum class Kind {
    Result,      // expected: the expectation's text; got: the code
    DataLength,  // expected and got: the numbers of bytes
    DataByte,    // at: the byte's index; expected, got: the bytes (masked)
    Time,        // expected: the limit in ms; got: the time taken
    Field,       // field: its path; expected, got: the values' texts
  };
  Kind kind = Kind::Result;
  std::string expected;
  std::string got;
  std::size_t at = 0;
  std::string field;  // Field: the field's path
  // Field: the answer holds no such field (it ended before it, or a repeat
  // has fewer records); got: the number of data bytes it had.
  bool missing = false;
};

// The text of a difference for a person.
std::string DifferenceText(const TDifference& difference, TextLanguage language);

// One check of an answer's data. The data check compares bytes; a check of
// a typed field reads one field of the answer and compares its value.
class TAnswerCheck {
 public:
  virtual ~TAnswerCheck() = default;
  // The differences of answer (the answer data) from what is expected.
  virtual std::vector<TDifference> Check(const Bytes& answer,
                                         const TVariableValues& values) const = 0;
};

// The answer data, exactly, or only the bits a mask sets.
class TDataCheck final : public TAnswerCheck {
 public:
  TDataCheck(THexTemplate data, std::optional<Bytes> mask)
      : data_(std::move(data)), mask_(std::move(mask)) {}
  std::vector<TDifference> Check(const Bytes& answer, const TVariableValues& values) const override;

 private:
  THexTemplate data_;
  std::optional<Bytes> mask_;  // as long as the data
};

enum class TOnDifference { Stop, GoOn };

// One step of the file: a request and what must come back.
struct TSequenceStep {
  std::string name;
  int line = 0;  // where the step begins in its file
  std::uint8_t address = 1;
  std::uint8_t command = 0;
  // The data after the command byte, the function byte first: the bytes of
  // the catalogue's choice, or of a raw request.
  THexTemplate data;
  std::string requestText;  // "20 Настройки / 01 Чтение", or the codes of a raw request
  // The layouts of the request's catalogue entry, for the reports; none for
  // a raw request, a code the catalogue has not, or layouts that do not read.
  std::optional<EntryLayouts> layouts;
  TResultExpectation result;
  std::vector<std::shared_ptr<const TAnswerCheck>> checks;
  // The answer's wait for this step's exchanges; none: the connection's.
  std::optional<std::uint32_t> timeoutMs;
  std::optional<std::uint32_t> timeLimitMs;  // the exchange must end within it
  std::uint32_t pauseMs = 0;                 // after each of its exchanges
  std::uint32_t repeat = 1;
  TOnDifference onDifference = TOnDifference::Stop;

  // Whether the step's request sends the variable: the serial number steps
  // after each exchange that sent it.
  bool Uses(TVariable variable) const;
};

// The connection as the file gives it; what it leaves out comes from the
// stored settings.
struct TSequenceConnection {
  std::optional<int> com;
  std::optional<std::string> device;  // a serial device for the run (command line only)
  std::optional<std::string> tcp;     // HOST:PORT
  std::optional<std::string> udp;
  int endpointLine = 0;  // where tcp or udp is, for what only its use can find wrong
  std::optional<std::uint32_t> baud;
  std::optional<std::string> check;  // none, sum, crc16, fcs
  std::optional<bool> addressByte;
  std::optional<std::uint32_t> timeoutMs, byteTimeoutMs, portTimeoutMs;

  bool Empty() const;
};

struct TSequence {
  std::string file;  // as the user named it
  TSequenceConnection connection;
  // The serial number's first value; none: the helper window's stored one.
  std::optional<std::uint32_t> serial;
  std::vector<TSequenceStep> steps;

  // Every exchange the steps ask for, repeats counted.
  std::uint64_t ExchangeCount() const;
  bool Uses(TVariable variable) const;
};

// The local date and time as the helper window's date button gives them.
Bytes NowBytes();

}  // namespace zterm
