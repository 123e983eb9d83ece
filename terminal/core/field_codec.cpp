#include "field_codec.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "terminal_error.h"
#include "text_codec.h"

namespace zterm {
namespace {

[[noreturn]] void Refuse(const std::string& why) { throw TTerminalError(why); }

std::string Trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::string HexNumber(std::uint64_t value, std::size_t bytes) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(bytes * 2),
                static_cast<unsigned long long>(value));
  return text;
}

std::string TwoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

std::uint64_t RawNumber(const std::uint8_t* p, std::size_t size, ByteOrder order) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = order == ByteOrder::Little ? p[size - 1 - i] : p[i];
    value = value << 8 | b;
  }
  return value;
}

std::int64_t SignExtended(std::uint64_t raw, std::size_t size) {
  const std::uint64_t sign = std::uint64_t{1} << (size * 8 - 1);
  return static_cast<std::int64_t>((raw ^ sign) - sign);
}

// The value of one BCD byte, or -1 when a digit is above 9.
int BcdByte(std::uint8_t b) {
  return (b >> 4) > 9 || (b & 0xF) > 9 ? -1 : (b >> 4) * 10 + (b & 0xF);
}

// Text bytes up to the first zero (the padding of a fixed field), each
// byte that is no character of the encoding written \xNN.
std::string TextOf(const Bytes& bytes, TextEncoding encoding) {
  std::string text;
  for (std::uint8_t b : bytes) {
    if (b == 0) break;
    std::optional<std::string> ch;
    if (b >= 0x20 && b < 0x7F) {
      ch = std::string(1, static_cast<char>(b));
    } else if (encoding == TextEncoding::Cp1251 && b >= 0x80) {
      ch = Cp1251ToUtf8(Bytes{b});
    }
    if (!ch) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      ch = escaped;
    }
    text += *ch;
  }
  return text;
}

void ReadInteger(const FieldSpec& spec, DecodedField& f) {
  const std::uint64_t raw = RawNumber(f.bytes.data(), spec.size, spec.order);
  const bool isSigned = spec.isSigned;
  f.number = isSigned ? SignExtended(raw, spec.size) : static_cast<std::int64_t>(raw);
  f.text = std::to_string(*f.number);
  if (spec.kind == FieldType::Enum) {
    for (const auto& [value, label] : spec.names) {
      if (value == *f.number) f.label = label;
    }
    if (!f.label.empty()) f.text = f.label + " (" + f.text + ")";
  }
  if (spec.kind == FieldType::Bits) {
    std::string names;
    for (std::size_t bit = 0; bit < spec.size * 8; ++bit) {
      if (!(raw >> bit & 1)) continue;
      std::string name = "bit" + std::to_string(bit);
      for (const auto& [key, label] : spec.names) {
        if (key == static_cast<std::int64_t>(bit)) name = label;
      }
      names += (names.empty() ? "" : "+") + name;
      f.setBits.push_back(name);
    }
    f.text =
        names.empty() ? HexNumber(raw, spec.size) : names + " (" + HexNumber(raw, spec.size) + ")";
  }
}

void ReadBcd(DecodedField& f) {
  std::int64_t value = 0;
  for (std::uint8_t b : f.bytes) {
    const int digits = BcdByte(b);
    if (digits < 0) {
      f.problem = "не BCD: " + StrToHex(f.bytes);
      f.text = StrToHex(f.bytes);
      return;
    }
    value = value * 100 + digits;
  }
  f.number = value;
  f.text = std::to_string(value);
}

void ReadDate(const FieldSpec& spec, DecodedField& f) {
  int v[3];
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t b = f.bytes[static_cast<std::size_t>(i)];
    v[i] = spec.bcd ? BcdByte(b) : b;
  }
  const bool date = spec.parts == DateParts::Date;
  const bool sound =
      date ? v[0] >= 0 && v[0] <= 99 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31
           : v[0] >= 0 && v[0] <= 23 && v[1] >= 0 && v[1] <= 59 && v[2] >= 0 && v[2] <= 59;
  if (!sound) {
    f.problem = std::string(date ? "не дата: " : "не время: ") + StrToHex(f.bytes);
    return;
  }
  f.text = date ? "20" + TwoDigits(v[0]) + "-" + TwoDigits(v[1]) + "-" + TwoDigits(v[2])
                : TwoDigits(v[0]) + ":" + TwoDigits(v[1]) + ":" + TwoDigits(v[2]);
}

void ReadDateTime(const FieldSpec& spec, DecodedField& f) {
  if (spec.parts != DateParts::DateAndTime) {
    ReadDate(spec, f);
  } else {
    FieldSpec half = spec;
    half.parts = DateParts::Date;
    DecodedField date;
    date.bytes.assign(f.bytes.begin(), f.bytes.begin() + 3);
    ReadDate(half, date);
    half.parts = DateParts::Time;
    DecodedField time;
    time.bytes.assign(f.bytes.begin() + 3, f.bytes.end());
    ReadDate(half, time);
    f.problem = date.problem.empty() ? time.problem : date.problem;
    if (f.problem.empty()) f.text = date.text + " " + time.text;
  }
  if (!f.problem.empty()) f.text = StrToHex(f.bytes);
}

class Reader {
 public:
  explicit Reader(const Bytes& data) : data_(data) {}

  // The fields of one level; false when a field ran past the data.
  bool Read(const std::vector<FieldSpec>& specs, const std::string& prefix,
            std::vector<DecodedField>& out) {
    for (const FieldSpec& spec : specs) {
      DecodedField f;
      f.name = spec.name;
      f.kind = spec.kind;
      f.type = TypeText(spec);
      f.offset = at_;
      const bool whole = spec.kind == FieldType::Repeat ? ReadRepeat(spec, prefix, out, f)
                                                        : ReadValue(spec, prefix, f);
      if (!whole) {
        // A repeat cut short shows the records read before the data ended.
        if (spec.kind == FieldType::Repeat) out.push_back(std::move(f));
        return false;
      }
      out.push_back(std::move(f));
    }
    return true;
  }

  std::size_t At() const { return at_; }
  const std::string& Error() const { return error_; }

 private:
  bool Take(std::size_t size, const FieldSpec& spec, const std::string& path, DecodedField& f) {
    const std::size_t left = data_.size() - at_;
    if (size > left) {
      error_ = "поле «" + path + "» (" + TypeText(spec) + ", с байта " + std::to_string(at_) +
               ") выходит за данные: нужно байт " + std::to_string(size) + ", осталось " +
               std::to_string(left);
      return false;
    }
    f.bytes.assign(data_.begin() + static_cast<std::ptrdiff_t>(at_),
                   data_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
    at_ += size;
    return true;
  }

  bool ReadValue(const FieldSpec& spec, const std::string& prefix, DecodedField& f) {
    const std::size_t size = spec.toEnd ? data_.size() - at_ : spec.size;
    if (!Take(size, spec, prefix + spec.name, f)) return false;
    switch (spec.kind) {
      case FieldType::Unsigned:
      case FieldType::Signed:
      case FieldType::Enum:
      case FieldType::Bits:
        ReadInteger(spec, f);
        break;
      case FieldType::Bcd:
        ReadBcd(f);
        break;
      case FieldType::Text:
        f.text = TextOf(f.bytes, spec.encoding);
        break;
      case FieldType::DateTime:
        ReadDateTime(spec, f);
        break;
      case FieldType::Raw:
        f.text = StrToHex(f.bytes);
        break;
      case FieldType::Repeat:
        break;
    }
    return true;
  }

  // How many records: fixed, or the number an earlier field of the same
  // level holds; nothing for [*].
  std::optional<std::int64_t> CountOf(const FieldSpec& spec,
                                      const std::vector<DecodedField>& before,
                                      const std::string& prefix) {
    if (spec.toEnd) return std::nullopt;
    if (spec.countField.empty()) return static_cast<std::int64_t>(spec.count);
    for (const DecodedField& b : before) {
      if (b.name == spec.countField) {
        if (b.number) return *b.number;
        error_ = "поле «" + prefix + spec.name + "»: число повторов в поле «" + spec.countField +
                 "» не читается (" + b.problem + ")";
        return -1;
      }
    }
    error_ = "поле «" + prefix + spec.name + "»: нет поля «" + spec.countField + "»";
    return -1;
  }

  bool ReadRepeat(const FieldSpec& spec, const std::string& prefix,
                  const std::vector<DecodedField>& before, DecodedField& f) {
    const auto count = CountOf(spec, before, prefix);
    if (count && *count < 0) return false;
    const std::size_t start = at_;
    for (std::int64_t i = 0; count ? i < *count : at_ < data_.size(); ++i) {
      const std::string path = prefix + spec.name + "[" + std::to_string(i) + "].";
      const std::size_t recordStart = at_;
      std::vector<DecodedField> record;
      const bool whole = Read(spec.record, path, record);
      // A record cut short shows the fields read before the data ended.
      if (whole || !record.empty()) f.records.push_back(std::move(record));
      if (!whole) {
        f.bytes.assign(data_.begin() + static_cast<std::ptrdiff_t>(start),
                       data_.begin() + static_cast<std::ptrdiff_t>(at_));
        return false;
      }
      // A record of no bytes (an inner repeat counted 0) would repeat for
      // ever to the end of the data, or billions of times by a count.
      if (at_ == recordStart) {
        error_ = "поле «" + prefix + spec.name + "»: запись не заняла ни одного байта";
        return false;
      }
    }
    f.bytes.assign(data_.begin() + static_cast<std::ptrdiff_t>(start),
                   data_.begin() + static_cast<std::ptrdiff_t>(at_));
    return true;
  }

  const Bytes& data_;
  std::size_t at_ = 0;
  std::string error_;
};

void AddLines(const std::vector<DecodedField>& fields, const std::string& prefix,
              std::vector<FieldLine>& lines) {
  for (const DecodedField& f : fields) {
    if (f.kind != FieldType::Repeat) {
      lines.push_back({prefix + f.name, &f});
      continue;
    }
    for (std::size_t i = 0; i < f.records.size(); ++i) {
      AddLines(f.records[i], prefix + f.name + "[" + std::to_string(i) + "].", lines);
    }
  }
}

// --- Encoding ---------------------------------------------------------

std::optional<std::int64_t> NumberOf(std::string_view s) {
  std::string t = Trimmed(s);
  std::string_view v = t;
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value, base);
  if (v.empty() || error != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return negative ? -value : value;
}

// "вкл (1)" and "ready+busy (0x81)" as the decoder writes them: the part
// before the number in brackets.
std::string WithoutNumber(const std::string& text) {
  const auto open = text.rfind(" (");
  if (open == std::string::npos || text.back() != ')') return text;
  return Trimmed(text.substr(0, open));
}

void PutNumber(std::uint64_t raw, const FieldSpec& spec, Bytes& out) {
  for (std::size_t i = 0; i < spec.size; ++i) {
    const std::size_t shift = 8 * (spec.order == ByteOrder::Little ? i : spec.size - 1 - i);
    out.push_back(static_cast<std::uint8_t>(raw >> shift));
  }
}

class Writer {
 public:
  explicit Writer(const FieldValues& values) {
    for (const auto& [path, value] : values) {
      if (!values_.emplace(path, value).second) Refuse("поле «" + path + "» задано дважды");
    }
  }

  Bytes Write(const FieldLayout& layout) {
    Bytes out;
    Level(layout.fields, "", out);
    for (const auto& [path, value] : values_) {
      if (!used_.count(path)) Refuse("в разметке нет поля «" + path + "»");
    }
    return out;
  }

 private:
  void Level(const std::vector<FieldSpec>& specs, const std::string& prefix, Bytes& out) {
    std::map<std::string, std::int64_t> numbers;  // for repeats counted by a field
    for (const FieldSpec& spec : specs) {
      const std::string path = prefix + spec.name;
      if (spec.kind == FieldType::Repeat) {
        Repeat(spec, path, numbers, out);
        continue;
      }
      const auto given = values_.find(path);
      if (given == values_.end()) Refuse("не задано поле «" + path + "»");
      used_.insert(path);
      // Blanks around a value mean nothing, but a text's own are its bytes.
      const std::string text =
          spec.kind == FieldType::Text ? given->second : Trimmed(given->second);
      const auto number = Value(spec, path, text, out);
      if (number) numbers[spec.name] = *number;
    }
  }

  void Repeat(const FieldSpec& spec, const std::string& path,
              const std::map<std::string, std::int64_t>& numbers, Bytes& out) {
    std::int64_t count = static_cast<std::int64_t>(spec.count);
    if (!spec.countField.empty()) count = numbers.at(spec.countField);
    if (spec.toEnd) {
      count = 0;
      const std::string head = path + "[";
      for (const auto& [given, value] : values_) {
        if (given.rfind(head, 0) != 0) continue;
        const auto index = NumberOf(given.substr(head.size(), given.find(']') - head.size()));
        if (index && *index >= count) count = *index + 1;
      }
    }
    for (std::int64_t i = 0; i < count; ++i) {
      Level(spec.record, path + "[" + std::to_string(i) + "].", out);
    }
  }

  // Writes one value; gives the number of an integer for counted repeats.
  std::optional<std::int64_t> Value(const FieldSpec& spec, const std::string& path,
                                    const std::string& text, Bytes& out) {
    const std::string where = "поле «" + path + "» (" + TypeText(spec) + "): ";
    switch (spec.kind) {
      case FieldType::Unsigned:
      case FieldType::Signed:
      case FieldType::Enum: {
        const std::int64_t n = IntegerOf(spec, text, where);
        PutNumber(static_cast<std::uint64_t>(n), spec, out);
        return n;
      }
      case FieldType::Bits: {
        const std::uint64_t n = BitsOf(spec, text, where);
        PutNumber(n, spec, out);
        return static_cast<std::int64_t>(n);
      }
      case FieldType::Bcd:
        return Bcd(spec, text, where, out);
      case FieldType::Text:
        Text(spec, text, where, out);
        return std::nullopt;
      case FieldType::DateTime:
        DateTime(spec, text, where, out);
        return std::nullopt;
      case FieldType::Raw:
        RawBytes(spec, text, where, out);
        return std::nullopt;
      case FieldType::Repeat:
        break;
    }
    return std::nullopt;
  }

  static std::int64_t IntegerOf(const FieldSpec& spec, const std::string& text,
                                const std::string& where) {
    std::optional<std::int64_t> n = NumberOf(text);
    if (!n && spec.kind == FieldType::Enum) {
      const std::string label = WithoutNumber(text);
      for (const auto& [value, name] : spec.names) {
        if (name == label) n = value;
      }
      if (!n) {
        std::string known;
        for (const auto& entry : spec.names) known += (known.empty() ? "" : ", ") + entry.second;
        Refuse(where + "«" + text + "» — не число и не одно из: " + known);
      }
    }
    if (!n) Refuse(where + "«" + text + "» — не число");
    const int bits = static_cast<int>(spec.size * 8);
    const std::int64_t low = spec.isSigned ? -(std::int64_t{1} << (bits - 1)) : 0;
    const std::int64_t high =
        spec.isSigned ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
    if (*n < low || *n > high) {
      Refuse(where + std::to_string(*n) + " вне " + std::to_string(low) + ".." +
             std::to_string(high));
    }
    return *n;
  }

  static std::uint64_t BitsOf(const FieldSpec& spec, const std::string& text,
                              const std::string& where) {
    const std::string names = WithoutNumber(text);
    if (auto n = NumberOf(names)) {
      if (*n < 0 || *n > static_cast<std::int64_t>((std::uint64_t{1} << (spec.size * 8)) - 1)) {
        Refuse(where + std::to_string(*n) + " не помещается в поле");
      }
      return static_cast<std::uint64_t>(*n);
    }
    std::uint64_t value = 0;
    std::size_t start = 0;
    while (start <= names.size()) {
      const std::size_t end = names.find_first_of("+,", start);
      const std::string name =
          Trimmed(names.substr(start, end == std::string::npos ? std::string::npos : end - start));
      start = end == std::string::npos ? names.size() + 1 : end + 1;
      if (name.empty()) continue;
      std::optional<std::int64_t> bit;
      for (const auto& [key, label] : spec.names) {
        if (label == name) bit = key;
      }
      if (!bit && name.rfind("bit", 0) == 0) bit = NumberOf(name.substr(3));
      if (!bit || *bit < 0 || *bit >= static_cast<std::int64_t>(spec.size * 8)) {
        Refuse(where + "нет бита «" + name + "»");
      }
      value |= std::uint64_t{1} << *bit;
    }
    return value;
  }

  static std::int64_t Bcd(const FieldSpec& spec, const std::string& text, const std::string& where,
                          Bytes& out) {
    const std::size_t digits = spec.size * 2;
    if (text.empty() || text.size() > digits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      Refuse(where + "«" + text + "» — нужно до " + std::to_string(digits) + " десятичных цифр");
    }
    const std::string padded = std::string(digits - text.size(), '0') + text;
    for (std::size_t i = 0; i < digits; i += 2) {
      out.push_back(static_cast<std::uint8_t>((padded[i] - '0') << 4 | (padded[i + 1] - '0')));
    }
    return std::stoll(text);
  }

  static void Text(const FieldSpec& spec, const std::string& text, const std::string& where,
                   Bytes& out) {
    std::optional<Bytes> bytes;
    if (spec.encoding == TextEncoding::Cp1251) {
      bytes = Utf8ToCp1251(text);
      if (!bytes) Refuse(where + "в тексте есть знаки, которых нет в Windows-1251");
    } else {
      bytes = Bytes(text.begin(), text.end());
      if (std::any_of(bytes->begin(), bytes->end(),
                      [](std::uint8_t b) { return b < 0x20 || b > 0x7E; })) {
        Refuse(where + "в тексте ASCII только знаки от пробела до «~»");
      }
    }
    if (!spec.toEnd && bytes->size() > spec.size) {
      Refuse(where + "текст в " + std::to_string(bytes->size()) + " байт длиннее поля");
    }
    out.insert(out.end(), bytes->begin(), bytes->end());
    if (!spec.toEnd) out.insert(out.end(), spec.size - bytes->size(), 0);
  }

  static void DateTime(const FieldSpec& spec, const std::string& text, const std::string& where,
                       Bytes& out) {
    int v[6] = {};
    int used = -1;
    const char* form = "";
    switch (spec.parts) {
      case DateParts::DateAndTime:
        form = "ГГГГ-ММ-ДД чч:мм:сс";
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &used);
        break;
      case DateParts::Date:
        form = "ГГГГ-ММ-ДД";
        std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &v[0], &v[1], &v[2], &used);
        break;
      case DateParts::Time:
        form = "чч:мм:сс";
        std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &v[3], &v[4], &v[5], &used);
        break;
    }
    const int n = used == static_cast<int>(text.size()) ? 1 : 0;
    const bool hasDate = spec.parts != DateParts::Time;
    const bool hasTime = spec.parts != DateParts::Date;
    const bool sound =
        n > 0 &&
        (!hasDate ||
         (v[0] >= 2000 && v[0] <= 2099 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31)) &&
        (!hasTime ||
         (v[3] >= 0 && v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 59));
    if (!sound) Refuse(where + "«" + text + "» — нужно " + form + " (годы 2000..2099)");
    v[0] -= 2000;
    for (int i = hasDate ? 0 : 3; i < (hasTime ? 6 : 3); ++i) {
      out.push_back(static_cast<std::uint8_t>(spec.bcd ? (v[i] / 10) << 4 | v[i] % 10 : v[i]));
    }
  }

  static void RawBytes(const FieldSpec& spec, const std::string& text, const std::string& where,
                       Bytes& out) {
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Bytes bytes;
    try {
      bytes = HexToStr(upper);
    } catch (const TTerminalError&) {
      Refuse(where + "«" + text + "» — не hex");
    }
    if (!spec.toEnd && bytes.size() != spec.size) {
      Refuse(where + "нужно байт " + std::to_string(spec.size) + ", дано " +
             std::to_string(bytes.size()));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }

  std::map<std::string, std::string> values_;
  std::set<std::string> used_;
};

void AddPaths(const std::vector<FieldSpec>& specs, const std::string& prefix,
              std::vector<std::pair<std::string, const FieldSpec*>>& out) {
  for (const FieldSpec& spec : specs) {
    if (spec.kind != FieldType::Repeat) {
      out.emplace_back(prefix + spec.name, &spec);
      continue;
    }
    for (std::size_t i = 0; i < spec.count; ++i) {
      AddPaths(spec.record, prefix + spec.name + "[" + std::to_string(i) + "].", out);
    }
  }
}

}  // namespace

DecodedFields DecodeFields(const FieldLayout& layout, const Bytes& data) {
  DecodedFields decoded;
  Reader reader(data);
  if (!reader.Read(layout.fields, "", decoded.fields)) {
    decoded.error = reader.Error();
    return decoded;
  }
  decoded.restOffset = reader.At();
  decoded.rest.assign(data.begin() + static_cast<std::ptrdiff_t>(reader.At()), data.end());
  return decoded;
}

std::vector<FieldLine> FieldLines(const DecodedFields& decoded) {
  std::vector<FieldLine> lines;
  AddLines(decoded.fields, "", lines);
  return lines;
}

std::string FieldsSummary(const DecodedFields& decoded) {
  std::string text;
  for (const FieldLine& line : FieldLines(decoded)) {
    text += (text.empty() ? "" : "; ") + line.path + " = " + line.field->text;
  }
  if (!decoded.rest.empty())
    text += (text.empty() ? "" : "; ") + std::string("ещё ") + StrToHex(decoded.rest);
  if (!decoded.error.empty()) text += (text.empty() ? "" : "; ") + decoded.error;
  return text;
}

const DecodedField* FindField(const DecodedFields& decoded, std::string_view path) {
  for (const FieldLine& line : FieldLines(decoded)) {
    if (line.path == path) return line.field;
  }
  // A repeat by its own name ("rows", "rows[1].cells").
  const std::vector<DecodedField>* level = &decoded.fields;
  const DecodedField* found = nullptr;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(".[");
    const std::string_view name = rest.substr(0, end);
    found = nullptr;
    for (const DecodedField& f : *level) {
      if (f.name == name) found = &f;
    }
    if (!found || end == std::string_view::npos) return found;
    rest = rest.substr(end);
    if (rest[0] == '[') {
      const auto close = rest.find("].");
      const auto index = NumberOf(rest.substr(1, close - 1));
      if (close == std::string_view::npos || !index || *index < 0 ||
          static_cast<std::size_t>(*index) >= found->records.size()) {
        return nullptr;
      }
      level = &found->records[static_cast<std::size_t>(*index)];
      rest = rest.substr(close + 2);
    } else {
      return nullptr;
    }
  }
  return found;
}

Bytes EncodeFields(const FieldLayout& layout, const FieldValues& values) {
  return Writer(values).Write(layout);
}

std::vector<std::pair<std::string, const FieldSpec*>> FieldPaths(const FieldLayout& layout) {
  std::vector<std::pair<std::string, const FieldSpec*>> paths;
  AddPaths(layout.fields, "", paths);
  return paths;
}

}  // namespace zterm
