#include "date_pattern.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// Sunday, 20 December 2026, 03:36:53.123 (and its afternoon twin).
constexpr LocalTime kMorning{2026, 12, 20, 0, 3, 36, 53, 123};
constexpr LocalTime kAfternoon{2026, 12, 20, 0, 15, 7, 5, 9};

DateLocale DottedLocale() {
  DateLocale loc;
  loc.dateSeparator = ".";
  loc.timeSeparator = "-";
  loc.shortDateFormat = "dd/mm/yyyy";
  loc.longTimeFormat = "hh:nn:ss";
  return loc;
}

}  // namespace

struct PatternCase {
  const char* pattern;
  const char* morning;
  const char* afternoon;
};

void PrintTo(const PatternCase& c, std::ostream* os) { *os << "[" << c.pattern << "]"; }

class DatePattern : public testing::TestWithParam<PatternCase> {};

TEST_P(DatePattern, FormatsTheFixedTimes) {
  const DateLocale loc;
  EXPECT_EQ(FormatDateTime(GetParam().pattern, kMorning, loc), GetParam().morning);
  EXPECT_EQ(FormatDateTime(GetParam().pattern, kAfternoon, loc), GetParam().afternoon);
  EXPECT_TRUE(IsAcceptablePattern(GetParam().pattern, loc));
}

INSTANTIATE_TEST_SUITE_P(
    Elements, DatePattern,
    testing::Values(PatternCase{"dd/mm/yyyy hh:nn:ss\".\"zzz ", "20/12/2026 03:36:53.123 ",
                                "20/12/2026 15:07:05.009 "},
                    PatternCase{"d m yy h n s z", "20 12 26 3 36 53 123", "20 12 26 15 7 5 9"},
                    PatternCase{"ddd dddd mmm mmmm", "Sun Sunday Dec December",
                                "Sun Sunday Dec December"},
                    PatternCase{"DD.MM.YYYY HH:NN", "20.12.2026 03:36", "20.12.2026 15:07"},
                    PatternCase{"hh:mm", "03:36", "15:07"}, PatternCase{"h:m", "3:36", "15:7"},
                    PatternCase{"mm hh mm", "12 03 36", "12 15 07"},
                    PatternCase{"h:nn am/pm", "3:36 am", "3:07 pm"},
                    PatternCase{"hh:nn AM/PM", "03:36 AM", "03:07 PM"},
                    PatternCase{"h a/p", "3 a", "3 p"}, PatternCase{"h ampm", "3 AM", "3 PM"},
                    PatternCase{"'hh' \"nn\" hh", "hh nn 03", "hh nn 15"},
                    PatternCase{"c", "12/20/26 03:36:53", "12/20/26 15:07:05"},
                    PatternCase{"", "12/20/26 03:36:53", "12/20/26 15:07:05"},
                    PatternCase{"ddddd|t|tt", "12/20/26|03:36|03:36:53", "12/20/26|15:07|15:07:05"},
                    PatternCase{"dddddd", "Sunday, December 20, 2026", "Sunday, December 20, 2026"},
                    PatternCase{"[zzz] ", "[123] ", "[009] "},
                    PatternCase{"éà #1", "éà #1", "éà #1"}));

TEST(DatePattern, SeparatorsComeFromTheLocale) {
  const DateLocale loc = DottedLocale();
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", kMorning, loc), "20.12.2026 03-36-53");
  EXPECT_EQ(FormatDateTime("c", kMorning, loc), "20.12.2026 03-36-53");
  EXPECT_EQ(FormatDateTime("c", LocalTime{2026, 12, 20, 0, 0, 0, 0, 0}, loc), "20.12.2026")
      << "midnight shows the date alone";
}

TEST(DatePattern, RefusedPatterns) {
  const DateLocale loc;
  for (const char* pattern : {"dd/mm/yyyy \"unclosed", "'", "hh:nn 'x", "dd\tmm", "hh\r\n",
                              "dddddd dddddd dddddd", "mmmm mmmm mmmm mmmm mmmm mmmm mmmm",
                              "\"0123456789012345678901234567890123456789"
                              "01234567890123456789012345\""}) {
    EXPECT_FALSE(IsAcceptablePattern(pattern, loc)) << pattern;
  }
  EXPECT_TRUE(
      IsAcceptablePattern("\"0123456789012345678901234567890123456789"
                          "012345678901234567890123\"",
                          loc))
      << "exactly 64 characters fit";
}

// One cache fed stamps in turn, each compared with formatting afresh: the
// milliseconds of a kept second, the next second, another pattern, and
// midnight, where "c" shows the time only when the milliseconds are not
// zero.
TEST(DateTextCache, GivesWhatFormattingAfreshGives) {
  DateLocale loc;
  loc.longTimeFormat = "hh:nn:ss.zzz";
  struct Stamp {
    const char* pattern;
    LocalTime time;
  };
  const Stamp stamps[] = {
      {"dd/mm/yyyy hh:nn:ss\".\"zzz ", kMorning},
      {"dd/mm/yyyy hh:nn:ss\".\"zzz ", {2026, 12, 20, 0, 3, 36, 53, 7}},
      {"dd/mm/yyyy hh:nn:ss\".\"zzz ", {2026, 12, 20, 0, 3, 36, 54, 0}},
      {"z|zz|zzz|z", {2026, 12, 20, 0, 3, 36, 54, 5}},
      {"z|zz|zzz|z", {2026, 12, 20, 0, 3, 36, 54, 999}},
      {"c", {2026, 12, 21, 1, 0, 0, 0, 0}},
      {"c", {2026, 12, 21, 1, 0, 0, 0, 40}},
      {"c", {2026, 12, 21, 1, 0, 0, 0, 0}},
      {"tt z", {2026, 12, 21, 1, 0, 0, 1, 40}},
      {"", {2026, 12, 21, 1, 0, 0, 1, 41}},
      {"ddd h", {2026, 12, 22, 2, 0, 0, 1, 41}},
  };
  DateTextCache cache;
  for (const Stamp& stamp : stamps) {
    std::string text = "kept ";
    cache.Append(text, stamp.pattern, stamp.time, loc);
    EXPECT_EQ(text, "kept " + FormatDateTime(stamp.pattern, stamp.time, loc))
        << "[" << stamp.pattern << "] at " << stamp.time.second << "." << stamp.time.millisecond;
  }
}

TEST(DateTextCache, ClearedForAnotherLocale) {
  DateTextCache cache;
  std::string text;
  cache.Append(text, "dddd mmmm", kMorning, DateLocale{});
  DateLocale other = DottedLocale();
  other.longDays[0] = "Воскресенье";
  cache.Clear();
  text.clear();
  cache.Append(text, "dddd mmmm", kMorning, other);
  EXPECT_EQ(text, "Воскресенье December");
}
