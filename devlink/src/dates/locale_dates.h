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

}  // namespace ostrel
