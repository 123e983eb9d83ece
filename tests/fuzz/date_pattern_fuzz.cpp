// The log's date patterns: any pattern formats without harm, and one that
// is accepted never gives a date text with a control character or longer
// than the room a log prefix has, whatever the time. The cache of a
// second's text gives what formatting afresh gives, milliseconds apart.
//
// Input: a byte that picks the locale (C-like or Russian), then the pattern.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "date_pattern.h"
#include "fuzz_check.h"
#include "locale_format.h"

namespace {

ostrel::DateLocale RussianLocale() {
  ostrel::DateLocale l;
  l.dateSeparator = ".";
  l.longMonths = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                  "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  l.longDays = {"воскресенье", "понедельник", "вторник", "среда", "четверг", "пятница", "суббота"};
  l.amText = "";
  l.pmText = "";
  l.shortDateFormat = "dd/mm/yyyy";
  l.longDateFormat = "d mmmm yyyy 'г.'";
  return l;
}

const ostrel::LocalTime kTimes[] = {
    {1, 1, 1, 1, 0, 0, 0, 0},      {2026, 12, 31, 4, 23, 59, 59, 999},
    {2000, 2, 29, 2, 12, 0, 0, 5}, {9999, 9, 30, 3, 11, 59, 1, 100},
    {2026, 5, 9, 6, 0, 0, 0, 0},   {1970, 11, 15, 0, 13, 7, 30, 42},
};

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 256) return 0;
  static const ostrel::DateLocale kLocales[] = {ostrel::DateLocale{}, RussianLocale()};
  const ostrel::DateLocale& locale = kLocales[data[0] & 1];
  const std::string_view pattern(reinterpret_cast<const char*>(data + 1), size - 1);

  const bool accepted = ostrel::IsAcceptablePattern(pattern, locale);
  ostrel::DateTextCache cache;
  for (const ostrel::LocalTime& time : kTimes) {
    const std::string text = ostrel::FormatDateTime(pattern, time, locale);
    for (const int millisecond : {time.millisecond, (time.millisecond + 7) % 1000}) {
      ostrel::LocalTime later = time;
      later.millisecond = millisecond;
      std::string cached;
      cache.Append(cached, pattern, later, locale);
      FuzzCheck(cached == ostrel::FormatDateTime(pattern, later, locale),
                "the kept second gives the text formatted afresh");
    }
    if (!accepted) continue;
    FuzzCheck(ostrel::CharacterCount(text) <= ostrel::kMaxDateTextLength,
              "an accepted pattern fits the log prefix");
    FuzzCheck(!HasControlCharacter(text), "an accepted pattern gives no control character");
  }
  ostrel::IsAcceptablePattern(PatternFromLocaleFormat(pattern, locale), locale);
  return 0;
}
