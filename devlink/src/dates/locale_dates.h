#pragma once

#include "date_pattern.h"

namespace ostrel {

// The current locale's names, separators and formats (LC_TIME), with the
// formats turned into the date pattern language.
DateLocale CurrentDateLocale();

// The locale's short date format, a blank and its long time format: the
// default pattern of log stamps.
std::string DefaultDatePattern(const DateLocale& locale);

// The local time now, to the millisecond.
LocalTime LocalTimeNow();

// How many columns text takes in a log line: its characters where texts are
// UTF-8 (Linux), its bytes where they are in the ANSI code page (Windows).
std::size_t TextWidth(std::string_view text);

}  // namespace ostrel
