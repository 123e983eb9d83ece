/*
 * Reads the current user's date and time conventions from Windows into a DateLocale, and takes the
 * local time from the system clock. Each locale text passes through one helper that substitutes a
 * fallback. Names, markers and separators are filled in first, because converting the format
 * pictures is handed the partly built locale.
 */
#include "locale_dates.h"

#include <windows.h>

#include "windows_date_format.h"

namespace ostrel {
namespace {

// One of the user's locale texts, in the ANSI code page.
std::string LocaleText(LCTYPE item, const char* fallback) {
  char text[128];
  const int n = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, item, text, sizeof text);
  // The count includes the closing zero: "Jan" gives 4 and keeps 3 characters. A failure (0, also
  // when 128 bytes are too few) or an empty text (1) yields the fallback.
  return n > 1 ? std::string(text, static_cast<std::size_t>(n - 1)) : std::string(fallback);
}

}  // namespace

DateLocale CurrentDateLocale() {
  DateLocale loc;
  for (int i = 0; i < 12; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const auto at = static_cast<LCTYPE>(i);
    // The value already in loc is the fallback, so a failed query leaves it unchanged.
    loc.shortMonths[k] = LocaleText(LOCALE_SABBREVMONTHNAME1 + at, loc.shortMonths[k].c_str());
    loc.longMonths[k] = LocaleText(LOCALE_SMONTHNAME1 + at, loc.longMonths[k].c_str());
  }
  // Windows counts the days from Monday (DAYNAME1) to Sunday (DAYNAME7).
  for (int i = 0; i < 7; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Our days start at Sunday: i = 0 takes offset 6 (DAYNAME7), i = 1 offset 0 (DAYNAME1).
    const auto at = static_cast<LCTYPE>(i == 0 ? 6 : i - 1);
    loc.shortDays[k] = LocaleText(LOCALE_SABBREVDAYNAME1 + at, loc.shortDays[k].c_str());
    loc.longDays[k] = LocaleText(LOCALE_SDAYNAME1 + at, loc.longDays[k].c_str());
  }
  loc.amText = LocaleText(LOCALE_S1159, "");
  loc.pmText = LocaleText(LOCALE_S2359, "");
  loc.dateSeparator = LocaleText(LOCALE_SDATE, "/");
  loc.timeSeparator = LocaleText(LOCALE_STIME, ":");
  loc.shortDateFormat = PatternFromWindowsPicture(LocaleText(LOCALE_SSHORTDATE, "M/d/yyyy"), loc);
  loc.longDateFormat =
      PatternFromWindowsPicture(LocaleText(LOCALE_SLONGDATE, "dddd, MMMM d, yyyy"), loc);
  loc.shortTimeFormat = PatternFromWindowsPicture(LocaleText(LOCALE_SSHORTTIME, "HH:mm"), loc);
  loc.longTimeFormat = PatternFromWindowsPicture(LocaleText(LOCALE_STIMEFORMAT, "HH:mm:ss"), loc);
  return loc;
}

std::string DefaultDatePattern(const DateLocale& locale) {
  return locale.shortDateFormat + " " + locale.longTimeFormat;
}

LocalTime LocalClock::Now() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  // wDayOfWeek counts from Sunday as 0, the same order as shortDays and longDays.
  return LocalTime{t.wYear, t.wMonth,  t.wDay,    t.wDayOfWeek,
                   t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// The log's texts are single bytes of the ANSI code page here.
std::size_t TextWidth(std::string_view text) { return text.size(); }

}  // namespace ostrel
