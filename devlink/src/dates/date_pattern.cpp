/*
 * Turns a date pattern and a broken-down time into text in one left-to-right pass. Formatter reads
 * one element at a time, appends its text and steps past it, and runs the locale's own formats
 * through the same loop when a pattern asks for them. DateTextCache runs it in full for a new
 * second and afterwards only splices in fresh milliseconds. IsAcceptablePattern tries a pattern
 * out on sample times, while PatternLiteral goes the other way, from plain text to pattern text.
 */
#include "date_pattern.h"

#include <cctype>

namespace ostrel {
namespace {

// Pattern letters are ASCII; this needs no locale (and costs no call), and
// no byte outside ASCII ever compares equal to one.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Counts equal letters from i on, ignoring case, so "Mm" is a run of 2. i must lie inside p, and
// the result is at least 1.
std::size_t RunLength(std::string_view p, std::size_t i) {
  std::size_t n = 1;
  while (i + n < p.size() && Lower(p[i + n]) == Lower(p[i])) ++n;
  return n;
}

// True when an am/pm marker follows position i, so hours run 1..12.
bool TwelveHourClockFrom(std::string_view p, std::size_t i) {
  while (i < p.size()) {
    // Quoted text is skipped, so h "a/p" stays on the 24-hour clock. A quote left open takes the
    // rest of the pattern, and no marker can follow it.
    if (IsQuote(p[i])) {
      const std::size_t close = p.find(p[i], i + 1);
      if (close == std::string_view::npos) return false;
      i = close + 1;
    } else if (StartsWithNoCase(p.substr(i), "am/pm") || StartsWithNoCase(p.substr(i), "a/p") ||
               StartsWithNoCase(p.substr(i), "ampm")) {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

// The marker text in the case the pattern wrote it: "AM", "am", "P"...
std::string CasedLike(std::string_view written, std::string_view text) {
  // The first letter of written decides for the whole text, so written must not be empty.
  std::string out(text);
  const bool upper = std::isupper(static_cast<unsigned char>(written[0]));
  for (char& c : out) c = upper ? static_cast<char>(std::toupper(c)) : Lower(c);
  return out;
}

// value in decimal, zero-padded to width digits (the fields of a time are
// never negative). Written by hand: snprintf was most of the cost of a log
// stamp.
void AppendNumber(std::string& out, int value, int width) {
  // Ten digits hold the largest 32-bit int, 2147483647. They are gathered lowest first and written
  // back in reverse: 7 with width 2 gives one pad zero, then the 7. The width is a minimum and
  // cuts nothing.
  char digits[10];
  int n = 0;
  auto v = static_cast<unsigned>(value < 0 ? 0 : value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int pad = n; pad < width; ++pad) out += '0';
  while (n > 0) out += digits[--n];
}

// Carries the output and the last field letter across nested formats. It keeps references to the
// time and the locale, which must outlive it. Format moves the output away and does not reset
// lastElement_, so one Formatter serves one pattern.
class Formatter {
 public:
  // With milliseconds, the millisecond fields are not written but noted
  // there, in the order of the text.
  Formatter(const LocalTime& time, const DateLocale& locale,
            std::vector<DateTextCache::MillisecondField>* milliseconds = nullptr)
      : t_(time), loc_(locale), milliseconds_(milliseconds) {}

  std::string Format(std::string_view pattern) {
    out_.reserve(kMaxDateTextLength);
    Run(pattern.empty() ? std::string_view("c") : pattern, 0);
    return std::move(out_);
  }

 private:
  // The pattern itself runs at depth 0 and the locale's formats at 1 and 2; deeper ones add
  // nothing. Without the limit, a short date format that contains ddddd would call itself forever.
  static constexpr int kMaxDepth = 2;

  void Number(int value, int width) { AppendNumber(out_, value, width); }

  void Milliseconds(std::size_t run) {
    const int width = run >= 2 ? 3 : 1;
    if (milliseconds_ != nullptr) {
      // The length of the text so far leaves out earlier millisecond fields, so the place is an
      // offset into the text without them.
      milliseconds_->push_back({out_.size(), width});
    } else {
      Number(t_.millisecond, width);
    }
  }

  void Nested(std::string_view pattern, int depth) {
    if (depth < kMaxDepth) Run(pattern, depth + 1);
  }

  // Element returns a position beyond i in every case, even for an open quote at the end, so the
  // loop ends.
  void Run(std::string_view p, int depth) {
    std::size_t i = 0;
    while (i < p.size()) i = Element(p, i, depth);
  }

  // Formats the element at i and returns the position after it.
  std::size_t Element(std::string_view p, std::size_t i, int depth) {
    const char c = Lower(p[i]);
    if (IsQuote(p[i])) {
      const std::size_t close = p.find(p[i], i + 1);
      const std::size_t end = close == std::string_view::npos ? p.size() : close;
      out_.append(p.substr(i + 1, end - i - 1));
      return end == p.size() ? end : end + 1;
    }
    if (c == 'a') return Marker(p, i);

    const std::size_t n = RunLength(p, i);
    // Separators, literals and am/pm markers return before lastElement_ is set, so in hh:mm the h
    // still counts when mm is reached. In hh:mm:mm the second mm follows an m and is the month.
    const bool afterHour = lastElement_ == 'h';
    switch (c) {
      case '/':
        out_ += loc_.dateSeparator;
        return i + 1;
      case ':':
        out_ += loc_.timeSeparator;
        return i + 1;
      case 'd':
        Day(n, depth);
        break;
      case 'm':
        if (afterHour) {
          Number(t_.minute, n >= 2 ? 2 : 1);
        } else {
          Month(n);
        }
        break;
      case 'y':
        n <= 2 ? Number(t_.year % 100, 2) : Number(t_.year, 4);
        break;
      case 'h':
        // On the 12-hour clock hours 0 and 12 both give 12, and 13 gives 24 % 12 + 1 = 1. The
        // search starts after the hour, so a marker written before it does not count.
        Number(TwelveHourClockFrom(p, i + n) ? (t_.hour + 11) % 12 + 1 : t_.hour, n >= 2 ? 2 : 1);
        break;
      case 'n':
        Number(t_.minute, n >= 2 ? 2 : 1);
        break;
      case 's':
        Number(t_.second, n >= 2 ? 2 : 1);
        break;
      case 'z':
        Milliseconds(n);
        break;
      case 'c':
        Nested(loc_.shortDateFormat, depth);
        // Milliseconds count too: 00:00:00.001 shows the time.
        if (t_.hour || t_.minute || t_.second || t_.millisecond) {
          out_ += ' ';
          Nested(loc_.longTimeFormat, depth);
        }
        return i + 1;
      case 't':
        Nested(n >= 2 ? loc_.longTimeFormat : loc_.shortTimeFormat, depth);
        // At most two letters are taken, so ttt is the long time followed by the short one.
        return i + std::min<std::size_t>(n, 2);
      default:
        out_ += p[i];
        return i + 1;
    }
    lastElement_ = c;
    return i + n;
  }

  void Day(std::size_t n, int depth) {
    switch (n) {
      case 1:
        return Number(t_.day, 1);
      case 2:
        return Number(t_.day, 2);
      case 3:
        out_ += loc_.shortDays[static_cast<std::size_t>(t_.weekday % 7)];
        return;
      case 4:
        out_ += loc_.longDays[static_cast<std::size_t>(t_.weekday % 7)];
        return;
      case 5:
        return Nested(loc_.shortDateFormat, depth);
      default:
        return Nested(loc_.longDateFormat, depth);
    }
  }

  void Month(std::size_t n) {
    // January gives 12 % 12 = 0 and December 23 % 12 = 11. Adding 11 instead of subtracting 1
    // keeps even a month of 0 inside the arrays.
    const auto index = static_cast<std::size_t>((t_.month + 11) % 12);
    if (n <= 2) return Number(t_.month, static_cast<int>(n));
    out_ += n == 3 ? loc_.shortMonths[index] : loc_.longMonths[index];
  }

  std::size_t Marker(std::string_view p, std::size_t i) {
    const std::string_view rest = p.substr(i);
    const bool pm = t_.hour >= 12;
    if (StartsWithNoCase(rest, "am/pm")) {
      // Offset 3 is the p of am/pm, so each half sets its own case: am/PM gives am in the morning
      // and PM in the afternoon.
      out_ += pm ? CasedLike(rest.substr(3), "pm") : CasedLike(rest, "am");
      return i + 5;
    }
    if (StartsWithNoCase(rest, "a/p")) {
      out_ += pm ? CasedLike(rest.substr(2), "p") : CasedLike(rest, "a");
      return i + 3;
    }
    if (StartsWithNoCase(rest, "ampm")) {
      out_ += pm ? loc_.pmText : loc_.amText;
      return i + 4;
    }
    out_ += p[i];
    return i + 1;
  }

  const LocalTime& t_;
  const DateLocale& loc_;
  std::vector<DateTextCache::MillisecondField>* milliseconds_;
  std::string out_;
  char lastElement_ = 0;
};

// The other kind of quote inside a pair is plain text, so "it's" counts as closed.
bool QuotesAreClosed(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (!IsQuote(p[i])) continue;
    const std::size_t close = p.find(p[i], i + 1);
    if (close == std::string_view::npos) return false;
    i = close;
  }
  return true;
}

bool HasControlCharacters(std::string_view p) {
  for (const char ch : p) {
    // Where char is signed, the bytes of UTF-8 letters would be negative and pass for control
    // characters without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, const LocalTime& time,
                           const DateLocale& locale) {
  return Formatter(time, locale).Format(pattern);
}

void DateTextCache::Append(std::string& out, std::string_view pattern, const LocalTime& time,
                           const DateLocale& locale) {
  if (!Holds(pattern, time)) {
    pattern_.assign(pattern);
    second_ = time;
    // Reduced to 0 or 1, the field still steers the midnight test of "c", while the real digits
    // stay out of the kept text.
    second_.millisecond = time.millisecond != 0 ? 1 : 0;
    milliseconds_.clear();
    text_ = Formatter(second_, locale, &milliseconds_).Format(pattern);
    kept_ = true;
  }
  // Splices the digits in at the noted places, which ascend because they were noted as the text
  // grew. For ss.zzz at 5.042 s the kept text is "05." with a field at 3, so "05." is copied and
  // 042 follows.
  std::size_t from = 0;
  for (const MillisecondField& field : milliseconds_) {
    out.append(text_, from, field.at - from);
    AppendNumber(out, time.millisecond, field.width);
    from = field.at;
  }
  out.append(text_, from);
}

// "c" shows the time unless it is exactly midnight, so whether the
// milliseconds are zero is part of the second's text.
bool DateTextCache::Holds(std::string_view pattern, const LocalTime& t) const {
  const LocalTime& s = second_;
  return kept_ && t.second == s.second && t.minute == s.minute && t.hour == s.hour &&
         t.day == s.day && t.month == s.month && t.year == s.year && t.weekday == s.weekday &&
         (t.millisecond != 0) == (s.millisecond != 0) && pattern == pattern_;
}

std::size_t CharacterCount(std::string_view utf8) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: the two bytes C3 A9 add
  // 1.
  for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string PatternLiteral(std::string_view text, const DateLocale& locale) {
  if (text == locale.dateSeparator) return "/";
  if (text == locale.timeSeparator) return ":";
  bool plain = true;
  for (char c : text) {
    // Left unquoted, a letter such as d would format as a field, and a / or : would turn into the
    // locale's separator.
    if (std::isalpha(static_cast<unsigned char>(c)) || IsQuote(c) || c == '/' || c == ':') {
      plain = false;
    }
  }
  if (plain) return std::string(text);
  const char quote = text.find('"') == std::string_view::npos ? '"' : '\'';
  return quote + std::string(text) + quote;
}

bool IsAcceptablePattern(std::string_view pattern, const DateLocale& locale) {
  if (!QuotesAreClosed(pattern) || HasControlCharacters(pattern)) return false;
  // The widest values of every field: two-digit days and hours, every
  // month and weekday name, both halves of the day.
  for (int month = 1; month <= 12; ++month) {
    for (int weekday = 0; weekday < 7; ++weekday) {
      for (int hour : {10, 22}) {
        // The weekday need not fit the date, since the formatter takes both as given; that lets
        // all 12 x 7 x 2 = 168 combinations be tried. Hours 10 and 22 show two digits on either
        // clock, one in each half of the day.
        const LocalTime t{2026, month, 28, weekday, hour, 59, 59, 999};
        if (CharacterCount(FormatDateTime(pattern, t, locale)) > kMaxDateTextLength) return false;
      }
    }
  }
  return true;
}

}  // namespace ostrel
