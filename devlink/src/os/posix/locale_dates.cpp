/*
 * Turns the C library's current locale into date names, separators and patterns, and reads the
 * wall clock as local time. Names and separators are filled in before the patterns, since the
 * pattern builder is handed the partly filled locale. The clock keeps the last second's
 * broken-down time between calls.
 */
#include "locale_dates.h"

#include <langinfo.h>
#include <sys/time.h>

#include <ctime>

#include "posix_date_format.h"

namespace ostrel {

DateLocale CurrentDateLocale() {
  DateLocale loc;
  for (int i = 0; i < 12; ++i) {
    loc.shortMonths[static_cast<std::size_t>(i)] = nl_langinfo(static_cast<nl_item>(ABMON_1 + i));
    loc.longMonths[static_cast<std::size_t>(i)] = nl_langinfo(static_cast<nl_item>(MON_1 + i));
  }
  for (int i = 0; i < 7; ++i) {
    // ABDAY_1 is Sunday, so index 0 matches tm_wday's 0.
    loc.shortDays[static_cast<std::size_t>(i)] = nl_langinfo(static_cast<nl_item>(ABDAY_1 + i));
    loc.longDays[static_cast<std::size_t>(i)] = nl_langinfo(static_cast<nl_item>(DAY_1 + i));
  }
  loc.amText = nl_langinfo(AM_STR);
  loc.pmText = nl_langinfo(PM_STR);

  // Copied, as a later nl_langinfo call may overwrite the text it returned.
  const std::string dateFormat = nl_langinfo(D_FMT);
  std::string timeFormat = nl_langinfo(T_FMT);
  // Locales with a 12-hour clock may leave T_FMT empty and give T_FMT_AMPM.
  if (timeFormat.empty()) timeFormat = nl_langinfo(T_FMT_AMPM);
  loc.dateSeparator = SeparatorOfPosixFormat(dateFormat, "/");
  loc.timeSeparator = SeparatorOfPosixFormat(timeFormat, ":");
  loc.shortDateFormat = PatternFromPosixFormat(dateFormat, loc);
  loc.longTimeFormat = PatternFromPosixFormat(timeFormat, loc);
  loc.shortTimeFormat = "hh:nn";
  loc.longDateFormat = "dddd, d mmmm yyyy";
  return loc;
}

std::string DefaultDatePattern(const DateLocale& locale) {
  return locale.shortDateFormat + " " + locale.longTimeFormat;
}

LocalTime LocalClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The conversion to local time runs only when the second changed; further calls within it reuse
  // local_ and differ only in milliseconds.
  if (now.tv_sec != second_) {
    tm local{};
    localtime_r(&now.tv_sec, &local);
    local_ = LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                       local.tm_hour,        local.tm_min,     local.tm_sec,  0};
    second_ = now.tv_sec;
  }
  LocalTime time = local_;
  // Rounds down: 987654321 ns gives 987.
  time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return time;
}

std::size_t TextWidth(std::string_view text) { return CharacterCount(text); }

}  // namespace ostrel
