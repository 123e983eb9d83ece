/*
 * Turns the expect.fields table of a step into one TFieldCheck, refusing a bad entry while the
 * file is being read rather than during the run. ReadFieldCheck takes the answer's layout from the
 * catalogue entry, puts the table's entries in file order, looks each path up in the layout and
 * hands the value to a FieldExpectationReader. That reader switches on the field's type and checks
 * the value's kind, range, names or length before it stores it. Refusals go through
 * TSequenceFileRefusal, which carries the file and the language; they do not return, so the code
 * after a failed test may rely on the value.
 */
#include "sequence_field_expectations.h"

#include <algorithm>
#include <cctype>

#include "answer_field_check.h"
#include "terminal_error.h"

namespace zterm {
namespace {

// Joins with ", " for the messages: {"id", "limit"} gives "id, limit", and an empty list gives an
// empty text.
std::string Listed(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// toupper is undefined for a negative char, so each byte goes through unsigned char first; text
// from the file may hold bytes above 7F.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The text a date or time field is read as, 'd' for a digit (the decoder
// writes the year as 20YY), and an example of it.
struct DateShape {
  std::string pattern, example;
};

DateShape ShapeOf(DateParts parts) {
  switch (parts) {
    case DateParts::Date:
      return {"20dd-dd-dd", "\"2024-03-05\""};
    case DateParts::Time:
      return {"dd:dd:dd", "\"14:07:09\""};
    case DateParts::DateAndTime:
      // Leaves the switch for the return below it, which gives the combined shape and also ends
      // the function on a value.
      break;
  }
  return {"20dd-dd-dd dd:dd:dd", "\"2024-03-05 14:07:09\""};
}

// 'd' takes one digit and another character must match itself. Against "20dd-dd-dd", "2024-03-05"
// fits, while "2024-3-5" is refused by its length, 8 against 10.
bool FitsPattern(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// The name the decoder gives bit n of a bits field.
std::string BitName(const FieldSpec& spec, std::int64_t n) {
  // The first pair for the bit wins; a bit without a label is called by its number, so bit 5
  // becomes "bit5".
  for (const auto& [bit, label] : spec.names) {
    if (bit == n) return label;
  }
  return "bit" + std::to_string(n);
}

// One name a bit, lowest number first, so the index in the result is the bit's number. A field of
// 1 byte gives 8 names; Bits relies on this to turn a number into a name.
std::vector<std::string> BitNames(const FieldSpec& spec) {
  std::vector<std::string> names;
  for (std::size_t bit = 0; bit < spec.size * 8; ++bit) {
    names.push_back(BitName(spec, static_cast<std::int64_t>(bit)));
  }
  return names;
}

// Just the labels the layout gives, in its order: for an enum these are the accepted names, for a
// bits field they may be fewer than its bits.
std::vector<std::string> ValueNames(const FieldSpec& spec) {
  std::vector<std::string> names;
  for (const auto& named : spec.names) names.push_back(named.second);
  return names;
}

// The expectation of one field, its value checked against the field's type.
class FieldExpectationReader {
 public:
  // The refusal and the spec are kept by reference and must outlive the reader; ReadFieldCheck
  // uses it as a temporary within one statement. The path is a copy.
  FieldExpectationReader(const TSequenceFileRefusal& file, std::string path, const FieldSpec& spec)
      : file_(file), path_(std::move(path)), spec_(spec) {}

  // Each branch sets the kind and the one or two members that go with it; the rest of the
  // expectation keeps its defaults.
  TFieldExpectation Read(const toml::value& v) const {
    TFieldExpectation e;
    e.path = path_;
    switch (spec_.kind) {
      case FieldType::Unsigned:
      case FieldType::Signed:
      case FieldType::Bcd:
      case FieldType::Enum:
        ReadNumeric(v, e);
        break;
      case FieldType::Bits:
        ReadBits(v, e);
        break;
      case FieldType::Text:
        // Wrong does not return, so as_string below meets a string and toml11 has no type error of
        // its own to raise.
        if (!v.is_string()) Wrong(v, "текст в кавычках", "text in quotes");
        e.kind = TFieldExpectation::Kind::Text;
        e.text = v.as_string().str;
        break;
      case FieldType::DateTime:
        ReadDate(v, e);
        break;
      case FieldType::Raw:
        ReadBytes(v, e);
        break;
      case FieldType::Repeat:
        ReadCount(v, e);
        break;
    }
    return e;
  }

 private:
  // "поле "rows[1].id" (u8)", with what is said before it.
  std::string Named(Say before) const {
    // The text before the path changes with the sentence around it, as Russian needs another case
    // for "field" in "the range of field".
    return file_.T(before) + file_.Quoted(path_) + " (" + TypeText(spec_) + ")";
  }
  std::string Field() const { return Named({"поле ", "field "}) + ": "; }
  [[noreturn]] void Refuse(const toml::value& v, const std::string& what) const {
    file_.Refuse(v, Field() + what);
  }
  [[noreturn]] void Wrong(const toml::value& v, const std::string& ru,
                          const std::string& en) const {
    // Russian puts its verb before the wanted thing and English puts it after, so in either
    // language one of the two outer texts is empty.
    Refuse(v, file_.T({"ожидается ", ""}) + file_.T({ru.c_str(), en.c_str()}) +
                  file_.T({"", " is wanted"}));
  }

  // Takes a value already known to be an integer. The limits come from the field itself: where
  // they are 0..255, 255 is returned and 256 is refused with both limits in the message.
  std::int64_t Number(const toml::value& v) const {
    const auto [least, most] = NumberRange(spec_);
    const std::int64_t n = v.as_integer();
    if (n < least || n > most) {
      Refuse(v, std::to_string(n) + file_.T({" вне ", " is outside "}) + std::to_string(least) +
                    ".." + std::to_string(most));
    }
    return n;
  }

  // The value's own type picks the expectation: an integer is compared as a number, a table is a
  // range, and a string is taken for an enum field alone. A quoted "5" for an unsigned field is
  // therefore refused, not converted.
  void ReadNumeric(const toml::value& v, TFieldExpectation& e) const {
    const bool labels = spec_.kind == FieldType::Enum;
    if (v.is_integer()) {
      e.kind = TFieldExpectation::Kind::Number;
      e.number = Number(v);
    } else if (v.is_table()) {
      ReadRange(v, e);
    } else if (labels && v.is_string()) {
      e.kind = TFieldExpectation::Kind::Label;
      e.text = v.as_string().str;
      const std::vector<std::string> names = ValueNames(spec_);
      // Labels must match exactly, case included, so a misspelt one is refused here with the list
      // of those that exist.
      if (std::find(names.begin(), names.end(), e.text) == names.end()) {
        Refuse(v, file_.T({"нет имени ", "has no name "}) + file_.Quoted(e.text) +
                      file_.T({" (есть: ", " (it has: "}) + Listed(names) + ")");
      }
    } else if (labels) {
      const std::string names = Listed(ValueNames(spec_));
      Wrong(
          v,
          "одно из имён в кавычках (" + names + "), целое число или диапазон { min = …, max = … }",
          "one of its names in quotes (" + names +
              "), a whole number, or a range { min = …, "
              "max = … }");
    } else {
      Wrong(v, "целое число без кавычек или диапазон { min = …, max = … }",
            "a whole number without quotes, or a range { min = …, max = … }");
    }
  }

  // A missing bound stays unset and leaves that side open, so { min = 3 } has no upper bound.
  void ReadRange(const toml::value& v, TFieldExpectation& e) const {
    file_.OnlyKeys(v, Named({"диапазоне поля ", "the range of field "}), {"min", "max"});
    e.kind = TFieldExpectation::Kind::Range;
    for (const char* key : {"min", "max"}) {
      const toml::value* bound = TSequenceFileRefusal::Find(v, key);
      if (!bound) continue;
      if (!bound->is_integer()) {
        Wrong(*bound, std::string(key) + ": целое число без кавычек",
              std::string(key) + ": a whole number without quotes");
      }
      (std::string(key) == "min" ? e.min : e.max) = Number(*bound);
    }
    if (!e.min && !e.max) {
      Refuse(v, file_.T({"в диапазоне нужны min, max или оба", "a range needs min, max or both"}));
    }
    // Equal bounds are accepted and make a range of one value; { min = 5, max = 4 } could match
    // nothing and is refused.
    if (e.min && e.max && *e.min > *e.max) {
      Refuse(v, file_.T({"min больше max", "min is greater than max"}));
    }
  }

  // A whole number states the value of the field as a whole; a table names bits in two lists, set
  // and clear, and says nothing of the others.
  void ReadBits(const toml::value& v, TFieldExpectation& e) const {
    if (v.is_integer()) {
      e.kind = TFieldExpectation::Kind::Number;
      e.number = Number(v);
      return;
    }
    if (!v.is_table()) {
      Wrong(v, "целое число или { set = [...], clear = [...] } с битами по имени или номеру",
            "a whole number, or { set = [...], clear = [...] } with bits by name or number");
    }
    file_.OnlyKeys(v, Named({"битах поля ", "the bits of field "}), {"set", "clear"});
    e.kind = TFieldExpectation::Kind::Bits;
    for (const char* key : {"set", "clear"}) {
      if (const toml::value* list = TSequenceFileRefusal::Find(v, key)) {
        (std::string(key) == "set" ? e.set : e.clear) = Bits(*list, key);
      }
    }
    // An empty list counts as an absent one, so { set = [] } is refused: it would expect nothing.
    if (e.set.empty() && e.clear.empty()) {
      Refuse(v, file_.T({"нужен хотя бы один бит в set или clear",
                         "at least one bit in set or clear is needed"}));
    }
    // Both lists hold decoder names by now, so a bit given by number in one and by label in the
    // other is still found: with bit 3 labelled "door", set = [3] and clear = ["door"] clash.
    for (const std::string& name : e.set) {
      if (std::find(e.clear.begin(), e.clear.end(), name) != e.clear.end()) {
        Refuse(v, file_.T({"бит ", "the bit "}) + name +
                      file_.T({" и в set, и в clear", " is in both set and clear"}));
      }
    }
  }

  // Bits by name or number, as the names the decoder gives them.
  std::vector<std::string> Bits(const toml::value& list, const std::string& key) const {
    const std::vector<std::string> names = BitNames(spec_);
    if (!list.is_array()) {
      Wrong(list, key + ": список битов [\"имя\", 3]", key + ": a list of bits [\"name\", 3]");
    }
    std::vector<std::string> bits;
    for (const toml::value& bit : list.as_array()) {
      const auto count = static_cast<std::int64_t>(names.size());
      // The number is tested as a signed value before the cast to an index: -1 would turn into a
      // huge index. For a field of 1 byte, 0..7 pass and 8 is refused.
      if (bit.is_integer() && bit.as_integer() >= 0 && bit.as_integer() < count) {
        bits.push_back(names[static_cast<std::size_t>(bit.as_integer())]);
      } else if (bit.is_string() &&
                 std::find(names.begin(), names.end(), bit.as_string().str) != names.end()) {
        bits.push_back(bit.as_string().str);
      } else {
        Refuse(bit, key + file_.T({": нет бита ", ": there is no bit "}) +
                        (bit.is_string()    ? file_.Quoted(bit.as_string().str)
                         : bit.is_integer() ? std::to_string(bit.as_integer())
                                            : file_.T({"такого вида", "of that kind"})) +
                        file_.T({" (есть 0..", " (there are 0.."}) + std::to_string(count - 1) +
                        file_.T({" и имена: ", " and the names: "}) +
                        Listed(ValueNames(spec_).empty() ? names : ValueNames(spec_)) + ")");
      }
    }
    return bits;
  }

  // A date is kept as text in the decoder's own form, which is why the shape must fit to the
  // character.
  void ReadDate(const toml::value& v, TFieldExpectation& e) const {
    const DateShape shape = ShapeOf(spec_.parts);
    e.kind = TFieldExpectation::Kind::Text;
    if (!v.is_string() || !FitsPattern(v.as_string().str, shape.pattern)) {
      Wrong(v, "значение в кавычках как " + shape.example,
            "a value in quotes such as " + shape.example);
    }
    e.text = v.as_string().str;
  }

  // A repeat named alone: { count = N }, its number of records.
  void ReadCount(const toml::value& v, TFieldExpectation& e) const {
    // The size test refuses a second key beside count, which would otherwise go unnoticed as
    // OnlyKeys is not called here.
    const toml::value* count =
        v.is_table() && v.as_table().size() == 1 ? TSequenceFileRefusal::Find(v, "count") : nullptr;
    // Zero is a valid count: { count = 0 } expects a repeat without records.
    if (!count || !count->is_integer() || count->as_integer() < 0) {
      // Builds an example from the layout at hand: path "rows" whose first record field is "id"
      // gives "rows[0].id".
      const std::string record =
          path_ + "[0]." + (spec_.record.empty() ? "" : spec_.record.front().name);
      Wrong(v,
            "{ count = N }, число записей, или поле записи в кавычках, например \"" + record + "\"",
            "{ count = N }, its number of records, or a field of a record in quotes such as \"" +
                record + "\",");
    }
    e.kind = TFieldExpectation::Kind::Count;
    e.number = count->as_integer();
  }

  void ReadBytes(const toml::value& v, TFieldExpectation& e) const {
    const std::string wanted_ru = "байты шестнадцатеричным текстом в кавычках, например \"AB CD\"";
    const std::string wanted_en = "hex bytes in quotes, such as \"AB CD\"";
    e.kind = TFieldExpectation::Kind::RawBytes;
    if (!v.is_string()) Wrong(v, wanted_ru, wanted_en);
    try {
      // Upper lets the file write "ab cd" for "AB CD".
      e.bytes = HexToStr(Upper(v.as_string().str));
    } catch (const TTerminalError&) {
      // The converter's error knows neither the file nor the line, so it is replaced by a refusal
      // at the value.
      Wrong(v, wanted_ru, wanted_en);
    }
    // A field that runs to the answer's end has no length to compare with. For the others the
    // count must agree: "AB CD" is 2 bytes and is refused for a field of 4.
    if (!spec_.toEnd && e.bytes.size() != spec_.size) {
      Refuse(v, file_.T({"в поле байт ", "the field holds "}) + std::to_string(spec_.size) +
                    file_.T({", а указано ", " byte(s), the file gives "}) +
                    std::to_string(e.bytes.size()));
    }
  }

  const TSequenceFileRefusal& file_;
  std::string path_;
  const FieldSpec& spec_;
};

// The layout of the answer, or the reason the step's fields cannot be read.
FieldLayout AnswerLayout(const toml::value& fields, const TCmd* entry,
                         const TSequenceFileRefusal& file) {
  // A null entry stands for a raw request or a code the catalogue has not; it must be refused
  // before Layouts is called on it.
  if (!entry) {
    file.Refuse(fields,
                file.T({"expect.fields: запрос не из каталога (raw или код, которого в нём нет): "
                        "разметки ответа, по которой читаются поля, нет",
                        "expect.fields: the request is not from the catalogue (raw, or a code it "
                        "has not): there is no answer's layout to read the fields by"}));
  }
  EntryLayouts layouts;
  try {
    // A layout that does not read throws here. Its reason is passed on with the entry's name,
    // since this step cannot do without the layout.
    layouts = entry->Layouts();
  } catch (const TTerminalError& e) {
    file.Refuse(fields, "expect.fields: " + file.Quoted(entry->DisplayText()) + ": " + e.what());
  }
  // An entry can read well and still describe no answer, which gets a message of its own.
  if (layouts.answer.Empty()) {
    file.Refuse(fields, "expect.fields: " + file.Quoted(entry->DisplayText()) +
                            file.T({": в каталоге нет разметки его ответа (AnswerFields)",
                                    ": the catalogue has no layout of its answer (AnswerFields)"}));
  }
  return layouts.answer;
}

// Why a path names no field of the layout.
std::string LookupFault(const TFieldLookup& found, const TSequenceFileRefusal& file) {
  const std::string at = file.Quoted(found.at);
  switch (found.fault) {
    // The caller tests for None first; the case leads to the empty text at the end.
    case TFieldLookup::Fault::None:
      break;
    case TFieldLookup::Fault::Malformed:
      return file.T({"не путь к полю: ", "not a field's path: "}) + at +
             file.T({" (имя, или имя[номер].имя для поля записи)",
                     " (a name, or name[number].name for a field of a record)"});
    case TFieldLookup::Fault::NoSuchField:
      return file.T({"в разметке ответа нет поля ", "the answer's layout has no field "}) + at +
             file.T({" (есть: ", " (it has: "}) + Listed(found.names) + ")";
    case TFieldLookup::Fault::NoIndex:
      // Completes the path into one that could work, from the repeat's own path and the first of
      // the names the lookup gave.
      return at +
             file.T({" — повтор: укажите поле записи в кавычках, например \"",
                     " is a repeat: give a field of a record in quotes, such as \""}) +
             found.at + "[0]." + (found.names.empty() ? "" : found.names.front()) + "\"";
    case TFieldLookup::Fault::NotARepeat:
      return at + file.T({" — не повтор, записей у него нет", " is no repeat: it has no records"});
    case TFieldLookup::Fault::PastTheCount:
      return at + file.T({": записей всего ", ": there are only "}) + std::to_string(found.count) +
             file.T({", с номерами от 0", " records, numbered from 0"});
  }
  return {};
}

}  // namespace

std::shared_ptr<const TAnswerCheck> ReadFieldCheck(const toml::value& fields, const TCmd* entry,
                                                   const TSequenceFileRefusal& file) {
  if (!fields.is_table()) {
    file.Refuse(fields, file.T({"expect.fields: ожидается таблица, строка на поле: "
                                "[step.expect.fields] и под ней limit = 5",
                                "expect.fields: a table is wanted, a line a field: "
                                "[step.expect.fields] with limit = 5 under it"}));
  }
  // Moved into the check after the loop, not before: each lookup below still reads it.
  FieldLayout layout = AnswerLayout(fields, entry, file);
  // The file's order, whatever order the table keeps.
  std::vector<std::pair<std::string, const toml::value*>> entries;
  // The pointers lead into the table of fields, which is not changed while they are in use.
  for (const auto& [key, value] : fields.as_table()) entries.emplace_back(key, &value);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    // Entries on one line, as in an inline table, are ordered by key. With faults on several lines
    // the topmost is reported first.
    return std::make_pair(a.second->location().line(), a.first) <
           std::make_pair(b.second->location().line(), b.first);
  });
  if (entries.empty()) {
    file.Refuse(fields, file.T({"expect.fields: не указано ни одного поля",
                                "expect.fields: no field is given"}));
  }
  std::vector<TFieldExpectation> expectations;
  for (const auto& [path, value] : entries) {
    const TFieldLookup found = LookUpField(layout, path);
    if (found.fault != TFieldLookup::Fault::None) {
      file.Refuse(*value, "expect.fields: " + LookupFault(found, file));
    }
    // The lookup's fault has been ruled out, so the spec it found may be dereferenced.
    expectations.push_back(FieldExpectationReader(file, path, *found.spec).Read(*value));
  }
  return std::make_shared<TFieldCheck>(std::move(layout), std::move(expectations));
}

}  // namespace zterm
