/*
 * Turns the text form of a field layout into FieldSpec trees and writes such trees back as text or
 * as table rows. Reading goes down by recursion: the text is split at top-level semicolons, each
 * part gives a name and a type, and a repeat hands the text in its braces back to the same parser
 * one level deeper. Writing mirrors this, with the text of a repeat's record built by the function
 * that writes a whole layout. The parse helpers pass string views into the caller's text and copy
 * into strings what a FieldSpec keeps. Errors leave as TTerminalError, with a prefix that grows by
 * one field name per level, so the message shows the path to the wrong field.
 */
#include "field_layout.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "terminal_error.h"

namespace zterm {
namespace {

// Data of one answer or request holds at most 255 bytes, so no length,
// count or BCD width the layout names is ever larger.
constexpr std::size_t kMaxLength = 255;
constexpr std::size_t kMaxBcdBytes = 8;  // 16 digits still fit a signed 64-bit number
// Tables of tables are as deep as readers go; a layout from a file nested
// thousands deep would take the stack with it, and lengths of 255 to the
// power of the depth overflow beyond this.
constexpr int kMaxRepeatDepth = 4;

// Being noreturn, it may end a function that returns a value, as in TypeOf, and the code after a
// failed check may rely on the check having passed.
[[noreturn]] void Refuse(const std::string& why) { throw TTerminalError(why); }

// The result is a view into the same text, so it lives no longer than that text. Spaces and tabs
// count as blanks; a line break does not.
std::string_view Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The text split at each separator that is not inside [] or {}.
std::vector<std::string_view> SplitTopLevel(std::string_view text, char separator,
                                            const std::string& where) {
  // A text without separators gives one part, and an empty text gives one empty part. A trailing
  // separator also leaves an empty part at the end; ParseFields and NamesOf skip those.
  std::vector<std::string_view> parts;
  // With «n: u8; rows: repeat[n]{id: u8; v: u8}» and «;», the second semicolon is met at depth 1,
  // so the result is two parts and the record stays whole for the nested ParseFields.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      // Checked at once rather than at the end, because a later opening bracket would bring the
      // depth back to 0 and hide the stray one.
      if (--depth < 0) Refuse(where + "лишняя закрывающая скобка «" + std::string(1, c) + "»");
    }
    if (c == separator && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) Refuse(where + "скобка не закрыта");
  parts.push_back(text.substr(start));
  return parts;
}

bool IsNameChar(char c, bool first) {
  // A plain char may be negative for bytes from 80 up, and std::isalpha and std::isdigit are
  // undefined for negative values other than EOF.
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 80 up are the letters of UTF-8 (Cyrillic names).
  return u >= 0x80 || std::isalpha(u) || c == '_' || (!first && std::isdigit(u));
}

void CheckName(std::string_view name, const std::string& where) {
  if (name.empty()) Refuse(where + "нет имени поля перед «:»");
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!IsNameChar(name[i], i == 0)) {
      Refuse(where + "имя поля «" + std::string(name) +
             "» — только буквы, цифры и «_», и не с цифры");
    }
  }
}

// Reads a decimal or 0x number with an optional minus and demands that the whole text is used:
// «0x1F» gives 31, «-0x10» gives -16, «12a» gives nothing. An empty text or a number too large for
// 64 bits gives nothing too, and the caller words the error.
std::optional<std::int64_t> NumberOf(std::string_view s) {
  s = Trimmed(s);
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  // std::from_chars does not know the 0x prefix, so it is cut off here and the base passed
  // instead. A bare «0x» keeps base 10, stops at the x and is refused below.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

// What a type word names: kind, size, byte order.
struct TypeWord {
  FieldType kind;
  // For text, bytes and repeat TypeOf sets 0 here, as the size comes from the length in []; for
  // bcd the 1 stands until ParseLength replaces it.
  std::size_t size = 1;
  ByteOrder order = ByteOrder::Little;
  TextEncoding encoding = TextEncoding::Ascii;
  DateParts parts = DateParts::DateAndTime;
  bool bcd = false;
};

// Gives nothing when the word is no integer type, so that TypeOf can try the other words. It
// throws in one case, a known width above one byte without a byte order, where a precise message
// helps more than «unknown type».
std::optional<TypeWord> IntegerWord(std::string_view word, const std::string& where) {
  FieldType kind;
  if (word.rfind("bits", 0) == 0) {
    kind = FieldType::Bits;
    word.remove_prefix(4);
  } else if (!word.empty() && (word[0] == 'u' || word[0] == 'i')) {
    kind = word[0] == 'u' ? FieldType::Unsigned : FieldType::Signed;
    word.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  // The digits are cut off first and what follows them must be the byte order: «16le» gives «16»
  // and «le». When all are digits, find_first_not_of gives npos and substr takes the whole word.
  const std::string_view bits = word.substr(0, word.find_first_not_of("0123456789"));
  const std::string_view order = word.substr(bits.size());
  const std::size_t size = bits == "8"    ? 1
                           : bits == "16" ? 2
                           : bits == "24" ? 3
                           : bits == "32" ? 4
                                          : 0;
  if (size == 0) return std::nullopt;
  TypeWord t{kind, size};
  if (size == 1) {
    // One byte has no byte order, so «u8le» falls through to the unknown type message.
    if (!order.empty()) return std::nullopt;
    return t;
  }
  if (order.empty()) {
    Refuse(where + "у типа в " + std::to_string(size) +
           " байта укажите порядок байтов: le (младший первым) или be (старший первым)");
  }
  if (order != "le" && order != "be") return std::nullopt;
  t.order = order == "le" ? ByteOrder::Little : ByteOrder::Big;
  return t;
}

TypeWord TypeOf(std::string_view word, const std::string& where) {
  if (auto integer = IntegerWord(word, where)) return *integer;
  if (word == "bcd") return {FieldType::Bcd};
  if (word == "ascii") return {FieldType::Text, 0, ByteOrder::Little, TextEncoding::Ascii};
  if (word == "cp1251") return {FieldType::Text, 0, ByteOrder::Little, TextEncoding::Cp1251};
  if (word == "bytes") return {FieldType::Raw, 0};
  if (word == "repeat") return {FieldType::Repeat, 0};
  static const std::pair<std::string_view, DateParts> kDates[] = {
      {"datetime", DateParts::DateAndTime}, {"date", DateParts::Date}, {"time", DateParts::Time}};
  for (const auto& [name, parts] : kDates) {
    // The size is compared first, so substr is not asked for a position past the end of a shorter
    // word, which would throw std::out_of_range. «date-bcd» has 8 characters and matches «date» (4
    // + 4), not «datetime» (8 + 4).
    const bool bcd = word.size() == name.size() + 4 && word.substr(name.size()) == "-bcd";
    if (word == name || (bcd && word.substr(0, name.size()) == name)) {
      return {FieldType::DateTime,
              parts == DateParts::DateAndTime ? 6u : 3u,
              ByteOrder::Little,
              TextEncoding::Ascii,
              parts,
              bcd};
    }
  }
  Refuse(where + "неизвестный тип «" + std::string(word) +
         "» (u8, i16le, u32be, bits8, bcd[N], ascii[N], cp1251[N], datetime, date-bcd, "
         "bytes[N], repeat[N]{…} …)");
}

// Reads «0=выкл, 1=вкл» into pairs in the order written. Numbers and names must both be unique, so
// that a number leads to one name and a name back to one number. The range is checked here for
// bits; for an enum ParseField does it afterwards.
std::vector<std::pair<std::int64_t, std::string>> NamesOf(std::string_view text, bool bits,
                                                          std::size_t size,
                                                          const std::string& where) {
  std::vector<std::pair<std::int64_t, std::string>> names;
  std::set<std::int64_t> keys;
  std::set<std::string> labels;
  for (std::string_view item : SplitTopLevel(text, ',', where)) {
    item = Trimmed(item);
    // Empty items are passed over, so a trailing comma is allowed and «{}» yields no names.
    if (item.empty()) continue;
    const auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      Refuse(where + "«" + std::string(item) + "»: нужно «" + (bits ? "бит" : "значение") +
             "=имя»");
    }
    const auto key = NumberOf(item.substr(0, eq));
    const std::string label(Trimmed(item.substr(eq + 1)));
    if (!key) Refuse(where + "«" + std::string(item) + "»: слева от «=» нужно число");
    // These characters have a meaning in the layout text, and a name holding one could not be read
    // back from what LayoutText writes. A comma cannot get here, since the text was split at it.
    if (label.empty() || label.find_first_of("{}[];=") != std::string::npos) {
      Refuse(where + "«" + std::string(item) + "»: имя справа от «=» пусто или со знаками {}[];=");
    }
    // Bits are numbered from 0, so a field of 2 bytes takes 0..15 and refuses 16.
    if (bits && (*key < 0 || *key >= static_cast<std::int64_t>(size * 8))) {
      Refuse(where + "бит " + std::to_string(*key) + " вне поля (0.." +
             std::to_string(size * 8 - 1) + ")");
    }
    // The parsed number is compared, not its spelling: «16=a, 0x10=b» is refused as a duplicate.
    if (!keys.insert(*key).second) Refuse(where + std::to_string(*key) + " назван дважды");
    if (!labels.insert(label).second) Refuse(where + "имя «" + label + "» дано дважды");
    names.emplace_back(*key, label);
  }
  return names;
}

// The value range of an integer field, for the names of an enum.
std::pair<std::int64_t, std::int64_t> RangeOf(const FieldSpec& f) {
  const int bits = static_cast<int>(f.size * 8);
  if (f.isSigned) return {-(std::int64_t{1} << (bits - 1)), (std::int64_t{1} << (bits - 1)) - 1};
  return {0, (std::int64_t{1} << bits) - 1};
}

// Declared ahead because ParseField calls it for the record of a repeat, while it calls ParseField
// for each field.
std::vector<FieldSpec> ParseFields(std::string_view text, const std::string& prefix, int depth);

// Fills one of three forms: «*» sets toEnd, a number sets count for a repeat and size for other
// types, and a field name sets countField. The number is tried before the name; the two cannot be
// confused, as CheckName refuses a name that starts with a digit.
void ParseLength(FieldSpec& f, std::string_view length, const std::vector<FieldSpec>& before,
                 const std::string& where) {
  length = Trimmed(length);
  if (length == "*") {
    if (f.kind == FieldType::Bcd) Refuse(where + "у bcd длина — число байтов (1..8)");
    f.toEnd = true;
    f.size = 0;
    return;
  }
  const auto n = NumberOf(length);
  const std::size_t limit = f.kind == FieldType::Bcd ? kMaxBcdBytes : kMaxLength;
  if (n) {
    if (*n < 1 || *n > static_cast<std::int64_t>(limit)) {
      Refuse(where + "длина " + std::string(length) + " вне 1.." + std::to_string(limit));
    }
    if (f.kind == FieldType::Repeat) {
      f.count = static_cast<std::size_t>(*n);
    } else {
      f.size = static_cast<std::size_t>(*n);
    }
    return;
  }
  if (f.kind != FieldType::Repeat) {
    Refuse(where + "длина «" + std::string(length) + "» — число или «*» (до конца данных)");
  }
  // The search covers the earlier fields of the same record, so the count is known by the time a
  // reader reaches the repeat. A field of an outer record is not found. An unsigned field with
  // named values has become an Enum by now and is refused as a counter.
  const auto counter = std::find_if(before.begin(), before.end(),
                                    [&](const FieldSpec& b) { return b.name == length; });
  if (counter == before.end() ||
      (counter->kind != FieldType::Unsigned && counter->kind != FieldType::Bcd)) {
    Refuse(where + "число повторов «" + std::string(length) +
           "» — число, «*» или имя поля без знака (u8, u16le, bcd…) перед этим полем");
  }
  f.countField = std::string(length);
}

// "type", "type[length]", "type{…}", "type[length]{…}".
FieldSpec ParseField(std::string_view name, std::string_view type,
                     const std::vector<FieldSpec>& before, const std::string& where, int depth) {
  FieldSpec f;
  f.name = std::string(name);
  // The type word ends at the first bracket of either kind; without brackets npos makes the word
  // the whole type.
  const auto open = type.find_first_of("[{");
  const std::string_view word = Trimmed(type.substr(0, open));
  std::string_view rest = open == std::string_view::npos ? std::string_view() : type.substr(open);
  const TypeWord t = TypeOf(word, where);
  f.kind = t.kind;
  f.size = t.size;
  f.order = t.order;
  f.encoding = t.encoding;
  f.parts = t.parts;
  f.bcd = t.bcd;
  f.isSigned = t.kind == FieldType::Signed;
  std::optional<std::string_view> length, inner;
  // The length is taken before the braces, which fixes their order: «repeat[2]{…}» is read, while
  // in «repeat{…}[2]» the rest does not end in a closing brace and is refused as superfluous.
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    length = rest.substr(1, close - 1);
    rest = Trimmed(rest.substr(close + 1));
  }
  if (!rest.empty() && rest[0] == '{' && rest.back() == '}') {
    inner = rest.substr(1, rest.size() - 2);
    rest = {};
  }
  if (!rest.empty()) Refuse(where + "лишнее после типа: «" + std::string(rest) + "»");

  const bool wantsLength = f.kind == FieldType::Bcd || f.kind == FieldType::Text ||
                           f.kind == FieldType::Raw || f.kind == FieldType::Repeat;
  if (wantsLength && !length) Refuse(where + "у типа " + std::string(word) + " нужна длина: [N]");
  if (!wantsLength && length) Refuse(where + "у типа " + std::string(word) + " нет длины");
  // Must come after kind is set, because the limit and the member to fill depend on it.
  if (length) ParseLength(f, *length, before, where);

  if (f.kind == FieldType::Repeat) {
    if (!inner) Refuse(where + "у repeat нужны поля записи: repeat[N]{имя: тип; …}");
    // The top level has depth 0, so repeats at depths 0 to 3 are read and a fifth one inside them
    // is refused. The check stands before the call to ParseFields, which bounds the recursion
    // itself.
    if (depth >= kMaxRepeatDepth) {
      Refuse(where + "repeat внутри repeat — не глубже " + std::to_string(kMaxRepeatDepth) +
             " уровней");
    }
    f.record = ParseFields(*inner, where, depth + 1);
    if (f.record.empty()) Refuse(where + "у repeat нет полей записи");
    // The first record would take all the data and leave nothing for the next. Looking at the last
    // field is enough, since ParseFields has already refused «*» on the earlier ones.
    if (f.record.back().toEnd) {
      Refuse(where + "поле «" + f.record.back().name +
             "»: длина «*» внутри записи repeat не допускается");
    }
    return f;
  }
  const bool integer = f.kind == FieldType::Unsigned || f.kind == FieldType::Signed;
  if (inner && !integer && f.kind != FieldType::Bits) {
    Refuse(where + "у типа " + std::string(word) + " нет имён в {}");
  }
  if (inner) {
    f.names = NamesOf(*inner, f.kind == FieldType::Bits, f.size, where);
    if (integer) {
      // RangeOf reads size and isSigned, both set above. For example, u8 refuses the values -1 and
      // 256, while i8 takes -128.
      const auto [low, high] = RangeOf(f);
      for (const auto& [value, label] : f.names) {
        if (value < low || value > high) {
          Refuse(where + "значение " + std::to_string(value) + " («" + label + "») вне типа " +
                 std::string(word));
        }
      }
      // An integer becomes an Enum once it has at least one name, so «u8{}» stays Unsigned.
      // isSigned keeps the sign that kind no longer tells, and RowOf needs it to write i8 rather
      // than u8.
      if (!f.names.empty()) f.kind = FieldType::Enum;
    }
  }
  return f;
}

// An empty prefix marks the top level. For a record the prefix is the outer field's own error
// text, so a wrong «id» in «rows» is reported as «Разметка: поле «rows»: поле «id»: …».
std::vector<FieldSpec> ParseFields(std::string_view text, const std::string& prefix, int depth) {
  std::vector<FieldSpec> fields;
  const auto parts = SplitTopLevel(text, ';', prefix.empty() ? "Разметка: " : prefix);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = Trimmed(parts[i]);
    if (part.empty()) continue;
    // The first colon belongs to this field's name; colons inside a record's braces come later and
    // remain in the type.
    const auto colon = part.find(':');
    const std::string_view name = Trimmed(part.substr(0, colon));
    std::string where = prefix.empty() ? "Разметка: " : prefix;
    where += "поле «" + std::string(name) + "»: ";
    if (colon == std::string_view::npos) {
      Refuse((prefix.empty() ? "Разметка: " : prefix) + "«" + std::string(part) +
             "»: нужно «имя: тип»");
    }
    CheckName(name, where);
    // Names are unique within one record. A nested record may use an outer name again, as paths
    // such as «rows[0].id» keep them apart.
    if (std::any_of(fields.begin(), fields.end(),
                    [&](const FieldSpec& f) { return f.name == name; })) {
      Refuse(where + "имя уже есть");
    }
    // ParseField sees in fields just the ones before this, since the new field is added after it
    // returns. That is what restricts a repeat's counter to earlier fields.
    fields.push_back(ParseField(name, Trimmed(part.substr(colon + 1)), fields, where, depth));
  }
  // What a field to the end of the data leaves for the fields after it is
  // nothing: such a field must be the last.
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    if (fields[i].toEnd) {
      Refuse((prefix.empty() ? "Разметка: " : prefix) + "поле «" + fields[i].name +
             "»: длина «*» (до конца данных) — только у последнего поля");
    }
  }
  return fields;
}

// The inverse of IntegerWord: size 3 with little order gives «u24le», and size 1 gets no order,
// which IntegerWord would refuse. An Enum is written as its plain integer type.
std::string IntegerWordOf(const FieldSpec& f, bool isSigned) {
  std::string word = (f.kind == FieldType::Bits ? "bits"
                      : isSigned                ? "i"
                                                : "u") +
                     std::to_string(f.size * 8);
  if (f.size > 1) word += f.order == ByteOrder::Little ? "le" : "be";
  return word;
}

// Numbers are written in decimal however they were typed, so «0x10=a» comes back as «16=a», which
// parses to the same layout.
std::string NamesText(const FieldSpec& f) {
  std::string text;
  for (const auto& [key, label] : f.names) {
    text += (text.empty() ? "" : ", ") + std::to_string(key) + "=" + label;
  }
  return text;
}

// Adds up the sizes, a repeat giving its record's length times its count: repeat[3]{id: u16be; v:
// u8} takes 3 * 3 = 9. An empty list gives 0, which differs from no value.
std::optional<std::size_t> FixedLengthOf(const std::vector<FieldSpec>& fields) {
  std::size_t total = 0;
  for (const FieldSpec& f : fields) {
    // Must precede the sums: toEnd leaves size or count at 0, and countField leaves count at 0, so
    // such a field would be counted as taking no bytes.
    if (f.toEnd || !f.countField.empty()) return std::nullopt;
    if (f.kind == FieldType::Repeat) {
      const auto record = FixedLengthOf(f.record);
      // One counted repeat deep inside makes the length of the whole layout unknown.
      if (!record) return std::nullopt;
      total += *record * f.count;
    } else {
      total += f.size;
    }
  }
  return total;
}

}  // namespace

FieldLayout ParseLayout(std::string_view text) { return FieldLayout{ParseFields(text, "", 0)}; }

LayoutRow RowOf(const FieldSpec& f) {
  LayoutRow row{f.name, "", "", ""};
  const bool hasLength = f.kind == FieldType::Bcd || f.kind == FieldType::Text ||
                         f.kind == FieldType::Raw || f.kind == FieldType::Repeat;
  if (hasLength) {
    // The order matters: count is 0 for a repeat with toEnd or a countField, and «0» would be
    // written for it, a length ParseLength refuses.
    row.length = f.toEnd ? "*"
                 : !f.countField.empty()
                     ? f.countField
                     : std::to_string(f.kind == FieldType::Repeat ? f.count : f.size);
  }
  switch (f.kind) {
    case FieldType::Unsigned:
    case FieldType::Signed:
    case FieldType::Enum:
      row.type = IntegerWordOf(f, f.isSigned);
      break;
    case FieldType::Bits:
      row.type = IntegerWordOf(f, false);
      break;
    case FieldType::Bcd:
      row.type = "bcd";
      break;
    case FieldType::Text:
      row.type = f.encoding == TextEncoding::Ascii ? "ascii" : "cp1251";
      break;
    case FieldType::DateTime:
      row.type = std::string(f.parts == DateParts::DateAndTime ? "datetime"
                             : f.parts == DateParts::Date      ? "date"
                                                               : "time") +
                 (f.bcd ? "-bcd" : "");
      break;
    case FieldType::Raw:
      row.type = "bytes";
      break;
    case FieldType::Repeat:
      row.type = "repeat";
      // LayoutText comes back here through TypeText for each field of the record, so nested
      // repeats are written to their full depth.
      row.names = LayoutText(FieldLayout{f.record});
      break;
  }
  if (!f.names.empty()) row.names = NamesText(f);
  return row;
}

// Joins the row's parts so that the table and the text form cannot differ. A repeat gets its
// braces even around an empty record, as ParseField demands them.
std::string TypeText(const FieldSpec& f) {
  const LayoutRow row = RowOf(f);
  return row.type + (row.length.empty() ? "" : "[" + row.length + "]") +
         (row.names.empty() && f.kind != FieldType::Repeat ? "" : "{" + row.names + "}");
}

std::vector<LayoutRow> LayoutRows(const FieldLayout& layout) {
  std::vector<LayoutRow> rows;
  for (const FieldSpec& f : layout.fields) rows.push_back(RowOf(f));
  return rows;
}

// Nothing is checked here. A half-filled row is written as it stands, such as «: u8» without a
// name, so that ParseLayout refuses it with its usual message; skipping it would lose what was
// typed.
std::string RowsText(const std::vector<LayoutRow>& rows) {
  std::string text;
  for (const LayoutRow& row : rows) {
    const std::string name = std::string(Trimmed(row.name));
    const std::string length = std::string(Trimmed(row.length));
    const std::string names = std::string(Trimmed(row.names));
    if (name.empty() && Trimmed(row.type).empty() && length.empty() && names.empty()) continue;
    text += (text.empty() ? "" : "; ") + name + ": " + std::string(Trimmed(row.type)) +
            (length.empty() ? "" : "[" + length + "]") + (names.empty() ? "" : "{" + names + "}");
  }
  return text;
}

// Each word here must be one TypeOf accepts, and the list should hold each word RowOf can write,
// so a new type needs all three changed. The list is built on the first call and lives to the
// program's end, so the reference stays valid.
const std::vector<std::string>& TypeWords() {
  static const std::vector<std::string> words = {
      "u8",    "i8",       "u16le",    "u16be",    "i16le",        "i16be",    "u24le",
      "u24be", "i24le",    "i24be",    "u32le",    "u32be",        "i32le",    "i32be",
      "bits8", "bits16le", "bits16be", "bits24le", "bits24be",     "bits32le", "bits32be",
      "bcd",   "ascii",    "cp1251",   "datetime", "datetime-bcd", "date",     "date-bcd",
      "time",  "time-bcd", "bytes",    "repeat"};
  return words;
}

std::string LayoutText(const FieldLayout& layout) {
  std::string text;
  for (const FieldSpec& f : layout.fields) {
    text += (text.empty() ? "" : "; ") + f.name + ": " + TypeText(f);
  }
  return text;
}

std::optional<std::size_t> FixedLength(const FieldLayout& layout) {
  return FixedLengthOf(layout.fields);
}

void CheckParamLayout(const FieldLayout& layout, std::int32_t paramLen) {
  // An empty layout passes with any paramLen: describing the parameters is optional.
  if (layout.Empty()) return;
  const auto length = FixedLength(layout);
  if (!length) {
    Refuse(
        "Разметка параметров: у каждого поля длина должна быть числом (без «*» и без повторов "
        "по значению поля): длина параметров задана.");
  }
  // Compared as signed 64-bit numbers, so a negative paramLen is unequal to any length instead of
  // turning into a huge unsigned one.
  if (static_cast<std::int64_t>(*length) != paramLen) {
    Refuse("Разметка параметров занимает " + std::to_string(*length) +
           " байт, а длина параметров — " + std::to_string(paramLen) + ".");
  }
}

// Parameters are parsed and checked before the answer, so when both texts are wrong the first
// error is about the parameters. The answer's length is not checked, and its layout may depend on
// the data.
EntryLayouts ParseEntryLayouts(std::string_view paramText, std::string_view answerText,
                               std::int32_t paramLen) {
  EntryLayouts layouts;
  try {
    layouts.params = ParseLayout(paramText);
  } catch (const TTerminalError& e) {
    Refuse(std::string("Параметры. ") + e.what());
  }
  // Outside the try block, because its messages already name the parameters and would otherwise
  // get the prefix as well.
  CheckParamLayout(layouts.params, paramLen);
  try {
    layouts.answer = ParseLayout(answerText);
  } catch (const TTerminalError& e) {
    Refuse(std::string("Ответ. ") + e.what());
  }
  return layouts;
}

}  // namespace zterm
