/*
 * Follows a date from the system's locale to the stamp: a POSIX format becomes a pattern with its
 * separator held apart, and FormatDateTime joins the two again. The last test sets the clock
 * behind those stamps against the system clock. The locale belongs to the whole process, so the
 * tests that change it put it back at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <ctime>
#include <string>
#include <thread>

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

// The separator has to be found first, because the pattern writes / wherever that separator stood.
// The second argument is the fallback for formats that show none, such as %Ey.
TEST_P(PosixFormat, BecomesAPattern) {
  DateLocale loc;
  loc.dateSeparator = SeparatorOfPosixFormat(GetParam().posix, "/");
  EXPECT_EQ(loc.dateSeparator, GetParam().dateSeparator);
  EXPECT_EQ(PatternFromPosixFormat(GetParam().posix, loc), GetParam().pattern);
}

// In %Y. %m. %d. the separator is a dot and a space, so the final dot, with no space after it,
// stays as plain text. The colons of %r are not taken for a date separator.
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
  // Copied because the next setlocale may overwrite the string that the pointer refers to.
  const std::string previous = saved ? saved : "C";
  std::setlocale(LC_TIME, "C");
  const DateLocale loc = CurrentDateLocale();
  EXPECT_EQ(DefaultDatePattern(loc), "mm/dd/yy hh:nn:ss");
  EXPECT_EQ(loc.longMonths[11], "December");
  EXPECT_EQ(FormatDateTime(DefaultDatePattern(loc), kMorning, loc), "12/20/26 03:36:53");
  // Reached even when a check fails, since EXPECT, unlike ASSERT, does not leave the test.
  std::setlocale(LC_TIME, previous.c_str());
}

TEST(LocaleDates, RussianLocaleNamesAndSeparators) {
  const char* saved = std::setlocale(LC_TIME, nullptr);
  const std::string previous = saved ? saved : "C";
  // A failed setlocale changes nothing, so the skip has nothing to restore.
  if (!std::setlocale(LC_TIME, "ru_RU.UTF-8"))
    GTEST_SKIP() << "locale ru_RU.UTF-8 is not installed";
  const DateLocale loc = CurrentDateLocale();
  EXPECT_EQ(loc.dateSeparator, ".");
  EXPECT_EQ(DefaultDatePattern(loc), "dd/mm/yyyy hh:nn:ss");
  // The / in dd/mm/yyyy is replaced by the locale's dot, which gives 20.12.2026.
  EXPECT_EQ(FormatDateTime(DefaultDatePattern(loc), kMorning, loc), "20.12.2026 03:36:53");
  EXPECT_EQ(FormatDateTime("dddd", kMorning, loc), "Воскресенье");
  std::setlocale(LC_TIME, previous.c_str());
}

namespace {

// One number for the whole time of day, so that a wrong hour or minute is caught too: 03:36:53 is
// 216 * 60 + 53 = 13013.
int SecondOfDay(int hour, int minute, int second) { return (hour * 60 + minute) * 60 + second; }

// time() is no use here: it reads a coarser clock, which can still be in
// the previous second.
std::time_t RealtimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

int SecondOfDayAt(std::time_t t) {
  tm local{};
  localtime_r(&t, &local);
  return SecondOfDay(local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace

// The clock keeps its conversion to local time for a second: every reading
// still names the second the system clock is in, across the change of the
// second too.
TEST(LocalClock, FollowsTheSystemClockFromSecondToSecond) {
  LocalClock clock;
  const int first = clock.Now().second;
  // Measured on the steady clock, so setting the system time cannot stretch or cut the wait. Three
  // seconds leave ample room for one change of second.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() < giveUp) {
    // The reading is taken between two looks at the system clock. If the second changes in
    // between, either one is right, so both are accepted.
    const std::time_t before = RealtimeSeconds();
    const LocalTime now = clock.Now();
    const std::time_t after = RealtimeSeconds();
    const int second = SecondOfDay(now.hour, now.minute, now.second);
    EXPECT_TRUE(second == SecondOfDayAt(before) || second == SecondOfDayAt(after))
        << now.hour << ":" << now.minute << ":" << now.second;
    EXPECT_LT(now.millisecond, 1000);
    moved = now.second != first;
    // Short against a second, so the clock is read many times within one second and again soon
    // after it changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(7));
  }
  EXPECT_TRUE(moved) << "the clock never left its first second";
}
