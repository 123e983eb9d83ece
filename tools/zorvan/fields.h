#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "field_codec.h"

namespace zorvan {

// The fields as one JSON object by name: numbers as numbers, an enum as
// {"value", "name"}, bits as {"value", "set"}, text, dates and bytes as
// strings, a repeat as a list of objects; a field whose bytes are no value
// of its type is null, and what is wrong with it is in fields_problems.
// Beside it, fields_error when the data ended before the layout did and
// fields_rest with the bytes after it.
void AddFieldsJson(const zterm::DecodedFields& decoded, nlohmann::json& j);

// A line a field, "field     rows[0].id = 5", and a line for the rest and
// for where the reading stopped.
std::string FieldsText(const zterm::DecodedFields& decoded);

}  // namespace zorvan
