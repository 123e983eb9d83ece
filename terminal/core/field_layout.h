#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zterm {

// What the bytes of a request's parameters or of an answer's data mean: an
// ordered list of named fields. Its text form is one line, as a catalogue
// entry stores it and a person edits it in a Registry Editor file:
//
//   serial: u32le; state: u8{0=выкл, 1=вкл}; flags: bits8{0=ready, 7=busy};
//   name: cp1251[8]; when: datetime-bcd; rows: repeat[*]{id: u16be; value: i16le}
//
// Each field is "name: type", optionally with a length in [] and names or
// a record in {}; fields are separated by ";".
enum class FieldType {
  Unsigned,  // u8, u16le, u16be, u24le, u24be, u32le, u32be
  Signed,    // i8, i16le ... i32be
  Enum,      // an integer type with named values: u8{0=off, 1=on}
  Bits,      // bits8, bits16le ... bits32be, with named bits: bits8{0=ready, 7=busy}
  Bcd,       // bcd[N]: N bytes of two decimal digits, the first byte the highest
  Text,      // ascii[N], cp1251[N], or [*] for the rest of the data
  DateTime,  // datetime, date, time: year % 100, month, day, hour, minute, second
  Raw,       // bytes[N] or bytes[*]
  Repeat,    // repeat[N]{record}, repeat[*]{record}, repeat[count]{record}
};

enum class ByteOrder { Little, Big };
enum class TextEncoding { Ascii, Cp1251 };
// Which of the six date and time bytes a field holds, and whether each is
// a binary number (as the parameter helper inserts them) or BCD.
enum class DateParts { DateAndTime, Date, Time };

struct FieldSpec {
  std::string name;
  FieldType kind = FieldType::Unsigned;
  // Bytes of one value; for Text, Bytes and Repeat with toEnd, 0.
  std::size_t size = 1;
  ByteOrder order = ByteOrder::Little;
  TextEncoding encoding = TextEncoding::Ascii;
  DateParts parts = DateParts::DateAndTime;
  bool isSigned = false;  // Signed, and an Enum of an i type
  bool bcd = false;       // DateTime: BCD bytes
  bool toEnd = false;     // Text, Bytes, Repeat: to the end of the data
  // Repeat: a fixed count (toEnd false, countField empty), or the value of
  // an earlier field of the same record.
  std::size_t count = 0;
  std::string countField;
  // Enum: value and name; Bits: bit number and name. In the order given.
  std::vector<std::pair<std::int64_t, std::string>> names;
  std::vector<FieldSpec> record;  // Repeat: the fields of one record

  bool operator==(const FieldSpec&) const = default;
};

struct FieldLayout {
  std::vector<FieldSpec> fields;

  bool Empty() const { return fields.empty(); }
  bool operator==(const FieldLayout&) const = default;
};

// The layout of a text form; an empty text (or blanks) is the empty layout.
// Throws TTerminalError saying which field is wrong and how.
FieldLayout ParseLayout(std::string_view text);

// The text form, which ParseLayout reads back to the same layout.
std::string LayoutText(const FieldLayout& layout);
// One field's type as the text form writes it after "name: ".
std::string TypeText(const FieldSpec& field);

// The layout as the catalogue editor's table shows it: a row a field, with
// its type's word, its length ("8", "*", or a count field's name) and its
// names ("0=выкл, 1=вкл"; for a repeat, the text of its record).
struct LayoutRow {
  std::string name, type, length, names;
  bool operator==(const LayoutRow&) const = default;
};
std::vector<LayoutRow> LayoutRows(const FieldLayout& layout);
// The text form of rows as they were typed, wholly empty rows left out;
// ParseLayout says what is wrong with it.
std::string RowsText(const std::vector<LayoutRow>& rows);
// The type words the editor offers, in the order it offers them.
const std::vector<std::string>& TypeWords();

// The bytes the layout takes whatever the data, or nothing when that
// depends on the data ([*], a repeat counted by a field).
std::optional<std::size_t> FixedLength(const FieldLayout& layout);

// A parameters' layout must take exactly paramLen bytes (a function's
// ParamLen counts the bytes after the function byte): throws TTerminalError
// otherwise, or when a length depends on the data.
void CheckParamLayout(const FieldLayout& layout, std::int32_t paramLen);

// The parameters' and the answer's layouts of an entry's stored texts, as
// the entry is stored or imported: throws TTerminalError naming which of the
// two is wrong.
struct EntryLayouts {
  FieldLayout params;
  FieldLayout answer;
};
EntryLayouts ParseEntryLayouts(std::string_view paramText, std::string_view answerText,
                               std::int32_t paramLen);

}  // namespace zterm
