/*
 * Renders the decoded fields of an answer as JSON members or as text lines. For JSON, ObjectOf and
 * ValueJson call each other, so a repeat may hold further repeats. They pass down the path so far
 * and one shared problems object, which gathers trouble from any depth in a flat map keyed by
 * path.
 */
#include "fields.h"

namespace zorvan {
namespace {

nlohmann::json ValueJson(const zterm::DecodedField& f, const std::string& path,
                         nlohmann::json& problems);

nlohmann::json ObjectOf(const std::vector<zterm::DecodedField>& fields, const std::string& prefix,
                        nlohmann::json& problems) {
  nlohmann::json object = nlohmann::json::object();
  for (const zterm::DecodedField& f : fields) {
    object[f.name] = ValueJson(f, prefix + f.name, problems);
  }
  return object;
}

nlohmann::json ValueJson(const zterm::DecodedField& f, const std::string& path,
                         nlohmann::json& problems) {
  using zterm::FieldType;
  // Must come before the switch, which dereferences number without a test and so relies on a
  // numeric field without a problem having one.
  if (!f.problem.empty()) {
    problems[path] = f.problem;
    return nullptr;
  }
  switch (f.kind) {
    case FieldType::Unsigned:
    case FieldType::Signed:
    case FieldType::Bcd:
      return *f.number;
    case FieldType::Enum:
      return {{"value", *f.number},
              {"name", f.label.empty() ? nlohmann::json(nullptr) : nlohmann::json(f.label)}};
    case FieldType::Bits:
      return {{"value", *f.number}, {"set", f.setBits}};
    case FieldType::Text:
    case FieldType::DateTime:
    case FieldType::Raw:
      return f.text;
    case FieldType::Repeat: {
      nlohmann::json records = nlohmann::json::array();
      for (std::size_t i = 0; i < f.records.size(); ++i) {
        // The first record of "rows" gets the prefix "rows[0].", so a problem in its "id" is filed
        // under "rows[0].id".
        records.push_back(ObjectOf(f.records[i], path + "[" + std::to_string(i) + "].", problems));
      }
      return records;
    }
  }
  return nullptr;
}

}  // namespace

void AddFieldsJson(const zterm::DecodedFields& decoded, nlohmann::json& j) {
  nlohmann::json problems = nlohmann::json::object();
  // ObjectOf also fills problems, so it has to run before the test below.
  j["fields"] = ObjectOf(decoded.fields, "", problems);
  if (!problems.empty()) j["fields_problems"] = problems;
  if (!decoded.error.empty()) j["fields_error"] = decoded.error;
  if (!decoded.rest.empty()) j["fields_rest"] = zterm::StrToHex(decoded.rest);
}

std::string FieldsText(const zterm::DecodedFields& decoded) {
  std::string out;
  for (const zterm::FieldLine& line : zterm::FieldLines(decoded)) {
    // The field's text is printed even when it has a problem, whereas the JSON value is null then.
    out += "field     " + line.path + " = " + line.field->text +
           (line.field->problem.empty() ? "" : "  (" + line.field->problem + ")") + "\n";
  }
  if (!decoded.rest.empty()) out += "field     (rest) " + zterm::StrToHex(decoded.rest) + "\n";
  if (!decoded.error.empty()) out += "field     (stopped) " + decoded.error + "\n";
  return out;
}

}  // namespace zorvan
