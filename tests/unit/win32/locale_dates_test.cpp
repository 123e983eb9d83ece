/*
 * Checks how Windows date and time pictures become the library's own patterns, and how the user's
 * locale fills a DateLocale. The rows compare pattern text, one test goes on to format a fixed
 * time with the result, and the locale test asks Windows directly for the values it expects. The
 * conversion depends on the locale's date separator, so a DateLocale goes along with each picture.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "date_pattern.h"
#include "locale_dates.h"
#include "win32/windows_date_format.h"

using namespace ostrel;

namespace {

// Sunday, 20 December 2026, 03:36:53.123.
constexpr LocalTime kMorning{2026, 12, 20, 0, 3, 36, 53, 123};

struct PictureCase {
  const char* picture;
  const char* dateSeparator;
  const char* pattern;
};

void PrintTo(const PictureCase& c, std::ostream* os) { *os << "[" << c.picture << "]"; }

}  // namespace

class WindowsPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(WindowsPicture, BecomesAPattern) {
  DateLocale loc;
  loc.dateSeparator = GetParam().dateSeparator;
  EXPECT_EQ(PatternFromWindowsPicture(GetParam().picture, loc), GetParam().pattern);
}

// The locale's date separator becomes /, and a / that is not that separator is quoted to stay as
// it is: with a dot as separator, dd/MM/yy gives dd"/"mm"/"yy. Minutes turn from m into n because
// M for months becomes m. The era gg is dropped, while the space after it stays.
INSTANTIATE_TEST_SUITE_P(Locales, WindowsPicture,
                         testing::Values(PictureCase{"M/d/yyyy", "/", "m/d/yyyy"},
                                         PictureCase{"dd.MM.yyyy", ".", "dd/mm/yyyy"},
                                         PictureCase{"yyyy-MM-dd", "-", "yyyy/mm/dd"},
                                         PictureCase{"dd/MM/yy", ".", "dd\"/\"mm\"/\"yy"},
                                         PictureCase{"d MMMM yyyy 'г.'", ".", "d mmmm yyyy г."},
                                         PictureCase{"dddd, MMMM d, yyyy", "/",
                                                     "dddd, mmmm d, yyyy"},
                                         PictureCase{"H:mm:ss", "/", "h:nn:ss"},
                                         PictureCase{"hh:mm:ss tt", "/", "hh:nn:ss ampm"},
                                         PictureCase{"gg yyyy", "/", " yyyy"},
                                         PictureCase{"'o''clock' H", "/", "\"o'clock \"h"}));

// A picture turned into a pattern formats the time as Windows would show
// it with that picture.
TEST(WindowsPicture, FormatsAsWindowsDoes) {
  DateLocale loc;
  loc.dateSeparator = ".";
  loc.timeSeparator = ":";
  // Gives dd/mm/yyyy h:nn:ss; formatting then puts the locale's dot back for each /.
  const std::string pattern = PatternFromWindowsPicture("dd.MM.yyyy H:mm:ss", loc);
  EXPECT_EQ(FormatDateTime(pattern, kMorning, loc), "20.12.2026 3:36:53");
}

// The names and formats come from GetLocaleInfoA of the user's locale;
// setlocale has no say in them.
TEST(LocaleDates, TheUsersLocaleGivesNamesSeparatorsAndFormats) {
  char picture[80];
  ASSERT_GT(::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, sizeof picture), 0);
  char sunday[80];
  // Windows numbers the day names from Monday, so LOCALE_SDAYNAME7 is Sunday.
  ASSERT_GT(::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDAYNAME7, sunday, sizeof sunday), 0);
  const DateLocale loc = CurrentDateLocale();
  EXPECT_EQ(loc.shortDateFormat, PatternFromWindowsPicture(picture, loc));
  EXPECT_EQ(loc.longDays[0], sunday) << "index 0 is Sunday";
  EXPECT_EQ(DefaultDatePattern(loc), loc.shortDateFormat + " " + loc.longTimeFormat);
  EXPECT_TRUE(IsAcceptablePattern(DefaultDatePattern(loc), loc));
}

// Bytes above 7F count one each, and the trailing space counts too.
TEST(LocaleDates, TextWidthCountsBytesOfTheAnsiCodePage) {
  EXPECT_EQ(TextWidth("\xC7\xEF "), 3u);
  EXPECT_EQ(TextWidth(""), 0u);
}
