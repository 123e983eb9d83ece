#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "date_pattern.h"
#include "locale_dates.h"
#include "posix/posix_date_format.h"

using namespace ostrel;

namespace {

// Sunday, 20 December 2026, 03:36:53.123.
constexpr LocalTime kMorning{2026, 12, 20, 0, 3, 36, 53, 123};

}  // namespace

struct PosixCase {
  const char* posix;
  const char* dateSeparator;
  const char* pattern;
};

void PrintTo(const PosixCase& c, std::ostream* os) { *os << "[" << c.posix << "]"; }

class PosixFormat : public testing::TestWithParam<PosixCase> {};

TEST_P(PosixFormat, BecomesAPattern) {
  DateLocale loc;
  loc.dateSeparator = SeparatorOfPosixFormat(GetParam().posix, "/");
  EXPECT_EQ(loc.dateSeparator, GetParam().dateSeparator);
  EXPECT_EQ(PatternFromPosixFormat(GetParam().posix, loc), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(Locales, PosixFormat,
                         testing::Values(PosixCase{"%m/%d/%y", "/", "mm/dd/yy"},
                                         PosixCase{"%d.%m.%Y", ".", "dd/mm/yyyy"},
                                         PosixCase{"%Y-%m-%d", "-", "yyyy/mm/dd"},
                                         PosixCase{"%e %b %Y", " ", "d/mmm/yyyy"},
                                         PosixCase{"%Y. %m. %d.", ". ", "yyyy/mm/dd."},
                                         PosixCase{"%d/%m/%Y г.", "/", "dd/mm/yyyy г."},
                                         PosixCase{"%Ey", "/", "yy"},
                                         PosixCase{"%r", "/", "hh:nn:ss ampm"}));

TEST(LocaleDates, PosixLocaleGivesTheClassicDefault) {
  const char* saved = std::setlocale(LC_TIME, nullptr);
  const std::string previous = saved ? saved : "C";
  std::setlocale(LC_TIME, "C");
  const DateLocale loc = CurrentDateLocale();
  EXPECT_EQ(DefaultDatePattern(loc), "mm/dd/yy hh:nn:ss");
  EXPECT_EQ(loc.longMonths[11], "December");
  EXPECT_EQ(FormatDateTime(DefaultDatePattern(loc), kMorning, loc), "12/20/26 03:36:53");
  std::setlocale(LC_TIME, previous.c_str());
}

TEST(LocaleDates, RussianLocaleNamesAndSeparators) {
  const char* saved = std::setlocale(LC_TIME, nullptr);
  const std::string previous = saved ? saved : "C";
  if (!std::setlocale(LC_TIME, "ru_RU.UTF-8"))
    GTEST_SKIP() << "locale ru_RU.UTF-8 is not installed";
  const DateLocale loc = CurrentDateLocale();
  EXPECT_EQ(loc.dateSeparator, ".");
  EXPECT_EQ(DefaultDatePattern(loc), "dd/mm/yyyy hh:nn:ss");
  EXPECT_EQ(FormatDateTime(DefaultDatePattern(loc), kMorning, loc), "20.12.2026 03:36:53");
  EXPECT_EQ(FormatDateTime("dddd", kMorning, loc), "Воскресенье");
  std::setlocale(LC_TIME, previous.c_str());
}
