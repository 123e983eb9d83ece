#pragma once

#include "date_pattern.h"

namespace ostrel {

// The current locale's names, separators and formats (LC_TIME), with the
// formats turned into the date pattern language.
DateLocale CurrentDateLocale();

// The locale's short date format, a blank and its long time format: the
// default pattern of log stamps.
std::string DefaultDatePattern(const DateLocale& locale);

// The local time now, to the millisecond, for stamps taken one after
// another. On Linux the conversion to local time, a search of the zone's
// rules, is made once a second and kept, so a change of the zone a program
// makes is seen from the next second on. Windows reads the local time in
// one call and keeps nothing.
class LocalClock {
 public:
  LocalTime Now();

 private:
  long long second_ = -1;  // the second since the epoch that local_ holds
  LocalTime local_;
};

// How many columns text takes in a log line: its characters where texts are
// UTF-8 (Linux), its bytes where they are in the ANSI code page (Windows).
std::size_t TextWidth(std::string_view text);

}  // namespace ostrel
