#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A broken-down local time, as the log stamps its entries with.
struct LocalTime {
  int year = 1;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 0;  // 0 Sunday .. 6 Saturday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// What a pattern needs of the locale. The four formats are themselves
// patterns of this language.
struct DateLocale {
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
  std::array<std::string, 12> shortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> longMonths{"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
  std::array<std::string, 7> shortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> longDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  std::string amText = "AM";
  std::string pmText = "PM";
  std::string shortDateFormat = "mm/dd/yy";
  std::string longDateFormat = "dddd, mmmm d, yyyy";
  std::string shortTimeFormat = "hh:nn";
  std::string longTimeFormat = "hh:nn:ss";
};

// Formats time with pattern. The elements (letters in any case):
//   d dd ddd dddd ddddd dddddd   day, 2-digit day, day names, short and long date
//   m mm mmm mmmm                month, 2-digit month, month names (minutes after h or hh)
//   yy yyyy                      year in 2 or 4 digits
//   h hh n nn s ss z zzz         hour, minute, second, milliseconds
//   am/pm a/p ampm               12-hour clock with the marker (ampm: the locale's texts)
//   c t tt                       short date and long time; short time; long time
//   / :                          the locale's date and time separators
//   "text" 'text'                copied literally
// Anything else is copied as it stands. An empty pattern formats as "c".
std::string FormatDateTime(std::string_view pattern, const LocalTime& time,
                           const DateLocale& locale);

// What FormatDateTime gives, for log stamps taken one after another: the
// text is formatted in full once a second and kept, with the places of its
// milliseconds, which alone change within a second. A busy line writes an
// entry every few dozen microseconds, and formatting each stamp afresh cost
// more than the rest of its entry.
class DateTextCache {
 public:
  // Where a millisecond field goes in the kept text, and its width.
  struct MillisecondField {
    std::size_t at;
    int width;
  };

  // Appends FormatDateTime(pattern, time, locale) to out. The kept text is
  // used only for the same pattern and the same second (and, for "c", the
  // same choice of whether the time shows).
  void Append(std::string& out, std::string_view pattern, const LocalTime& time,
              const DateLocale& locale);

  // Forgets the kept text. Called when the locale's record changes, which
  // the cache does not compare.
  void Clear() { kept_ = false; }

 private:
  bool Holds(std::string_view pattern, const LocalTime& time) const;

  bool kept_ = false;
  std::string pattern_;
  LocalTime second_;  // its millisecond field says only whether it was nonzero
  std::string text_;  // without the milliseconds
  std::vector<MillisecondField> milliseconds_;
};

// The longest date text a log prefix is given room for, in characters.
constexpr std::size_t kMaxDateTextLength = 64;

// A pattern is acceptable when its quotes are closed, it holds no control
// characters (which would break a log line), and no time formats it to more
// than kMaxDateTextLength characters.
bool IsAcceptablePattern(std::string_view pattern, const DateLocale& locale);

// Literal text as the pattern language writes it, for the conversions of
// the systems' own date formats: the locale's separators become / and :,
// and text that holds letters, quotes, / or : is quoted.
std::string PatternLiteral(std::string_view text, const DateLocale& locale);

// The number of characters in UTF-8 text.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace ostrel
