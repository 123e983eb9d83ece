#pragma once

#include <memory>
#include <toml.hpp>

#include "command_catalogue.h"
#include "sequence.h"
#include "sequence_file_refusal.h"

namespace zterm {

// A step's expect.fields: a value a field, by its path in the answer's
// layout of the step's catalogue entry ("limit" = 5, "rows[1].id" = 3,
// mode = "вкл", temperature = { min = -10, max = 40 }). Each is checked
// against the layout as the file is read: a field the layout has not, a
// value of the wrong kind, an entry without an answer's layout (or none at
// all, for a raw request) are refused with their line.
std::shared_ptr<const TAnswerCheck> ReadFieldCheck(const toml::value& fields, const TCmd* entry,
                                                   const TSequenceFileRefusal& file);

}  // namespace zterm
