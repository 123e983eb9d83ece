#pragma once

#include <string>
#include <string_view>

#include "date_pattern.h"

namespace ostrel {

// Turns a POSIX date or time format (nl_langinfo D_FMT, T_FMT) into this
// language, with separators given as / and : where they are the locale's.
std::string PatternFromPosixFormat(std::string_view posix, const DateLocale& locale);

// The separator a POSIX format puts between its first two fields, or
// fallback when it has none.
std::string SeparatorOfPosixFormat(std::string_view posix, std::string_view fallback);

}  // namespace ostrel
