#include "answer_field_check.h"

#include <algorithm>
#include <limits>

namespace zterm {
namespace {

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The received value as the difference shows it: a text in quotes, so that
// an empty or blank one can be seen; bytes that are no value of their type
// with the reason.
std::string GotText(const TFieldExpectation& e, const DecodedField& f) {
  if (e.kind == TFieldExpectation::Kind::Count)
    return "count = " + std::to_string(f.records.size());
  const std::string value = e.kind == TFieldExpectation::Kind::Text && f.kind == FieldType::Text
                                ? Quoted(f.text)
                                : f.text;
  return f.problem.empty() ? value : value + " (" + f.problem + ")";
}

const FieldSpec* Named(const std::vector<FieldSpec>& level, const std::string& name) {
  for (const FieldSpec& spec : level) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

std::vector<std::string> NamesOf(const std::vector<FieldSpec>& level) {
  std::vector<std::string> names;
  for (const FieldSpec& spec : level) names.push_back(spec.name);
  return names;
}

}  // namespace

std::string TFieldExpectation::ExpectedText() const {
  switch (kind) {
    case Kind::Number:
      return std::to_string(number);
    case Kind::Range:
      if (min && max) return std::to_string(*min) + ".." + std::to_string(*max);
      return min ? ">= " + std::to_string(*min) : "<= " + std::to_string(max.value_or(0));
    case Kind::Label:
      return text;
    case Kind::Text:
      return Quoted(text);
    case Kind::RawBytes:
      return StrToHex(bytes);
    case Kind::Count:
      return "count = " + std::to_string(number);
    case Kind::Bits:
      break;
  }
  std::string out;
  for (const std::string& name : set) out += (out.empty() ? "+" : " +") + name;
  for (const std::string& name : clear) out += (out.empty() ? "-" : " -") + name;
  return out;
}

bool TFieldExpectation::Matches(const DecodedField& f) const {
  switch (kind) {
    case Kind::Number:
      return f.number == number;
    case Kind::Range:
      return f.number && (!min || *f.number >= *min) && (!max || *f.number <= *max);
    case Kind::Label:
      return f.label == text;
    case Kind::Text:
      return f.problem.empty() && f.text == text;
    case Kind::RawBytes:
      return f.bytes == bytes;
    case Kind::Count:
      return f.records.size() == static_cast<std::size_t>(number);
    case Kind::Bits:
      break;
  }
  return std::all_of(set.begin(), set.end(),
                     [&](const std::string& name) { return Has(f.setBits, name); }) &&
         std::none_of(clear.begin(), clear.end(),
                      [&](const std::string& name) { return Has(f.setBits, name); });
}

std::vector<TDifference> TFieldCheck::Check(const Bytes& answer, const TVariableValues&) const {
  const DecodedFields decoded = DecodeFields(layout_, answer);
  std::vector<TDifference> differences;
  for (const TFieldExpectation& e : expectations_) {
    const DecodedField* f = FindField(decoded, e.path);
    if (!f) {
      differences.push_back({TDifference::Kind::Field, e.ExpectedText(),
                             std::to_string(answer.size()), 0, e.path, true});
    } else if (!e.Matches(*f)) {
      differences.push_back(
          {TDifference::Kind::Field, e.ExpectedText(), GotText(e, *f), 0, e.path, false});
    }
  }
  return differences;
}

TFieldLookup LookUpField(const FieldLayout& layout, std::string_view path) {
  TFieldLookup r;
  const auto fail = [&](TFieldLookup::Fault fault, std::string at) {
    r.fault = fault;
    r.at = std::move(at);
    r.spec = nullptr;
    return r;
  };
  const std::vector<FieldSpec>* level = &layout.fields;
  std::string done;
  std::string_view rest = path;
  for (;;) {
    const auto end = rest.find_first_of(".[");
    const std::string name(rest.substr(0, end));
    if (name.empty()) return fail(TFieldLookup::Fault::Malformed, std::string(path));
    done += name;
    const FieldSpec* spec = Named(*level, name);
    if (!spec) {
      r.names = NamesOf(*level);
      return fail(TFieldLookup::Fault::NoSuchField, done);
    }
    const bool repeat = spec->kind == FieldType::Repeat;
    if (repeat) r.names = NamesOf(spec->record);
    if (end == std::string_view::npos) {
      r.spec = spec;
      return r;
    }
    rest = rest.substr(end);
    if (!repeat) return fail(TFieldLookup::Fault::NotARepeat, done);
    if (rest[0] != '[') return fail(TFieldLookup::Fault::NoIndex, done);
    const auto close = rest.find(']');
    const std::string_view digits = rest.substr(1, close == std::string_view::npos ? 0 : close - 1);
    // More than nine digits is no record any answer can hold.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        rest.substr(close + 1, 1) != ".") {
      return fail(TFieldLookup::Fault::Malformed, std::string(path));
    }
    const std::size_t index = std::stoul(std::string(digits));
    done += "[" + std::string(digits) + "]";
    if (!spec->toEnd && spec->countField.empty() && index >= spec->count) {
      r.count = spec->count;
      return fail(TFieldLookup::Fault::PastTheCount, done);
    }
    done += ".";
    rest = rest.substr(close + 2);
    level = &spec->record;
  }
}

std::pair<std::int64_t, std::int64_t> NumberRange(const FieldSpec& spec) {
  const std::size_t bits = spec.size * 8;
  if (spec.kind == FieldType::Bcd) {
    std::int64_t most = 0;
    for (std::size_t i = 0; i < spec.size; ++i) {
      if (most > (std::numeric_limits<std::int64_t>::max() - 99) / 100) {
        return {0, std::numeric_limits<std::int64_t>::max()};
      }
      most = most * 100 + 99;
    }
    return {0, most};
  }
  if (bits >= 64)
    return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  if (spec.isSigned) {
    const std::int64_t half = std::int64_t{1} << (bits - 1);
    return {-half, half - 1};
  }
  return {0, (std::int64_t{1} << bits) - 1};
}

}  // namespace zterm
