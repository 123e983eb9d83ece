/*
 * Checks the conversion between hex text and bytes in both directions, along with the digit
 * lookup. Each row of the table either converts, and is compared through StrToHex, or must throw a
 * TTerminalError with a fixed message.
 */
#include "hex_text.h"

#include <gtest/gtest.h>

#include "terminal_error.h"

using namespace zterm;

struct HexCase {
  const char* text;
  const char* bytesAsHex;  // StrToHex of the result; nullptr: the conversion fails
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << "[" << c.text << "]"; }

class HexToStrCase : public testing::TestWithParam<HexCase> {};

TEST_P(HexToStrCase, ConvertsOrFailsWhole) {
  const auto& c = GetParam();
  // The pointer is tested, not the text: an empty string is a valid expectation for input without
  // digits, and only nullptr means failure.
  if (c.bytesAsHex) {
    EXPECT_EQ(StrToHex(HexToStr(c.text)), c.bytesAsHex);
  } else {
    try {
      HexToStr(c.text);
      // Reached only if the conversion returned. Without it a wrongly accepted text would pass
      // silently.
      ADD_FAILURE() << "no error";
    } catch (const TTerminalError& e) {
      EXPECT_STREQ(e.what(), "HexToStr: invalid string");
    }
  }
}

// Blanks are dropped before the digits are paired, and an odd count gets a zero in front: "AB CD
// E" becomes ABCDE, then 0ABCDE, hence 0A BC DE. Other white space and lower-case letters are
// refused, even after digits that are valid.
INSTANTIATE_TEST_SUITE_P(Rows, HexToStrCase,
                         testing::Values(HexCase{"", ""}, HexCase{"    ", ""}, HexCase{"0", "00"},
                                         HexCase{"F", "0F"}, HexCase{"ABC", "0A BC"},
                                         HexCase{"1 23", "01 23"}, HexCase{"123", "01 23"},
                                         HexCase{"AB CD E", "0A BC DE"},
                                         HexCase{"01ABFF", "01 AB FF"}, HexCase{"ab", nullptr},
                                         HexCase{"1\t2", nullptr}, HexCase{"G1", nullptr},
                                         HexCase{"12\n", nullptr}, HexCase{"0x12", nullptr}));

TEST(StrToHex, TwoDigitsABlankBetween) {
  EXPECT_EQ(StrToHex({}), "");
  EXPECT_EQ(StrToHex({0x00}), "00");
  EXPECT_EQ(StrToHex({0x01, 0xAB, 0xFF}), "01 AB FF");
}

TEST(HexDigitValue, DigitsAndUpperCaseLettersOnly) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('A'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  // Slash, colon and @ are the characters right before '0', right after '9' and right before 'A',
  // and G follows F, so a range check off by one is caught.
  for (char c : {'a', 'f', 'G', ' ', '/', ':', '@'}) {
    EXPECT_THROW(HexDigitValue(c), TTerminalError) << c;
  }
}
