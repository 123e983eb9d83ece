#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_codec.h"
#include "field_layout.h"
#include "sequence.h"

namespace zterm {

// What one typed field of an answer must hold, by the field's path
// ("limit", "rows[1].id").
struct TFieldExpectation {
  enum class Kind {
    Number,    // the field's number: integers, an enumeration's value, BCD, bits as a whole
    Range,     // the number within min..max (either may be left open)
    Label,     // an enumeration's value by its name
    Text,      // a text field's text, a date or time as DecodedField::text writes it
    RawBytes,  // a field of raw bytes
    Bits,      // these bits set and those clear, by the names the decoder gives them
    Count,     // a repeat's number of records
  };
  std::string path;
  Kind kind = Kind::Number;
  std::int64_t number = 0;
  std::optional<std::int64_t> min, max;
  std::string text;
  Bytes bytes;
  std::vector<std::string> set, clear;

  // "5", "-10..40", ">= 3", "\"ABC\"", "вкл", "+готов -тест", "count = 2".
  std::string ExpectedText() const;
  bool Matches(const DecodedField& field) const;
};

// The typed fields of an answer, read by the answer's layout and compared
// one by one. An answer too short for the layout lacks the fields after
// its end: each expected there is a difference, never a read past the data.
class TFieldCheck final : public TAnswerCheck {
 public:
  TFieldCheck(FieldLayout layout, std::vector<TFieldExpectation> expectations)
      : layout_(std::move(layout)), expectations_(std::move(expectations)) {}
  std::vector<TDifference> Check(const Bytes& answer, const TVariableValues& values) const override;

 private:
  FieldLayout layout_;
  std::vector<TFieldExpectation> expectations_;
};

// A path looked up in a layout before any data is there: the field it
// names, or why it names none.
struct TFieldLookup {
  enum class Fault {
    None,
    Malformed,     // not name, name[N].name, ...
    NoSuchField,   // names: the fields of that level
    NoIndex,       // a repeat's field without a record ("rows.id"); names: its record's
    NotARepeat,    // an index after a field that is no repeat
    PastTheCount,  // an index at or past a fixed repeat's count
  };
  Fault fault = Fault::None;
  const FieldSpec* spec = nullptr;  // with Fault::None; a repeat named alone stands for its count
  std::string at;                   // the part of the path where it went wrong
  std::vector<std::string> names;   // NoSuchField: the level's fields; NoIndex: the record's
  std::size_t count = 0;            // PastTheCount: the repeat's count
};
TFieldLookup LookUpField(const FieldLayout& layout, std::string_view path);

// The least and the greatest number a field of an integer type can hold.
std::pair<std::int64_t, std::int64_t> NumberRange(const FieldSpec& spec);

}  // namespace zterm
