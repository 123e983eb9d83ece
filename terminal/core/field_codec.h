#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field_layout.h"
#include "hex_text.h"

namespace zterm {

// One field of data read by its layout.
struct DecodedField {
  std::string name;
  FieldType kind = FieldType::Unsigned;
  std::string type;        // as the layout's text writes it: "u16le", "bits8{0=ready}"
  std::size_t offset = 0;  // of its first byte in the data
  Bytes bytes;             // all its bytes (a repeat's: all its records')
  // Unsigned, Signed, Enum, Bits, Bcd: the number (none for a BCD byte
  // that holds a digit above 9).
  std::optional<std::int64_t> number;
  std::string label;                 // Enum: the value's name, if it has one
  std::vector<std::string> setBits;  // Bits: the names of the bits set ("bit3" unnamed)
  // What a person reads, and what EncodeFields takes back: 1234, -5,
  // "вкл (1)", "ready+busy (0x81)", the text itself, "2024-03-05 14:07:09",
  // "AB CD". Empty for a repeat.
  std::string text;
  // Why the bytes are no value of the type (a BCD digit above 9, a month
  // 13); the field still takes its bytes and the fields after it are read.
  std::string problem;
  std::vector<std::vector<DecodedField>> records;  // Repeat
};

struct DecodedFields {
  std::vector<DecodedField> fields;
  // Why reading stopped before the layout's end: a field running past the
  // data. The fields before it are read; empty when all were.
  std::string error;
  // Data after the layout's last field.
  Bytes rest;
  std::size_t restOffset = 0;

  bool Complete() const { return error.empty(); }
};

// Reads data by the layout, never past the data.
DecodedFields DecodeFields(const FieldLayout& layout, const Bytes& data);

// One value of the decoded fields, every record of a repeat flattened:
// "rows[1].id" (records counted from 0).
struct FieldLine {
  std::string path;
  const DecodedField* field;
};
std::vector<FieldLine> FieldLines(const DecodedFields& decoded);
// "serial = 1234; rows[0].id = 5; …", with the error and the rest at the end.
std::string FieldsSummary(const DecodedFields& decoded);

// The field at a path of FieldLines (or a repeat by its name), or nullptr.
const DecodedField* FindField(const DecodedFields& decoded, std::string_view path);

// The bytes of values given by path, as DecodedField::text reads them (and
// numbers in 0x hex; bits by name joined with + or by number). Every field
// the layout has must be given, and nothing it has not. A repeat of [*]
// takes as many records as are given. Throws TTerminalError naming the field.
using FieldValues = std::vector<std::pair<std::string, std::string>>;
Bytes EncodeFields(const FieldLayout& layout, const FieldValues& values);

// The paths EncodeFields wants for a layout of fixed length, in order.
std::vector<std::pair<std::string, const FieldSpec*>> FieldPaths(const FieldLayout& layout);

}  // namespace zterm
