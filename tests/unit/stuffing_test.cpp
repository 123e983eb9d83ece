/*
 * Holds the one-pass StuffBytes and UnstuffBytes to a slow reference made of plain replacements.
 * ReplaceAll is the building block of that reference, so it has rows of its own. Fixed rows then
 * pin known pairs in both directions, and seeded random bodies check that stuffed data holds no
 * frame delimiters and unstuffs to the original.
 */
#include "stuffing.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "hex.h"

using namespace ostrel;
using testing_support::Hex;

// Stuffing and unstuffing as they are defined: replacements in turn, each
// scanning left to right without rescanning. The library does each in one
// pass; this is what it must agree with.
Bytes ReplaceAll(ByteView data, ByteView pattern, ByteView replacement) {
  Bytes out;
  std::size_t i = 0;
  while (i < data.size()) {
    // An empty pattern must not match: i would not advance and the loop would not end. The size
    // test comes before std::equal to keep it from reading past the data.
    if (!pattern.empty() && data.size() - i >= pattern.size() &&
        std::equal(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(i))) {
      out.insert(out.end(), replacement.begin(), replacement.end());
      i += pattern.size();
    } else {
      out.push_back(data[i++]);
    }
  }
  return out;
}

Bytes StuffedByDefinition(Bytes b) {
  // FF has to go first, since the other steps bring in new FF bytes. With FD first, FD would
  // become FF 02 and then FF 00 02.
  for (const char* step : {"FF|FF 00", "FE|FF 01", "FD|FF 02"}) {
    const std::string s(step);
    b = ReplaceAll(b, Hex(s.substr(0, s.find('|'))), Hex(s.substr(s.find('|') + 1)));
  }
  return b;
}

Bytes UnstuffedByDefinition(Bytes b) {
  // The reverse order, with FF 00 last. FF 00 02 stands for FF 02; undoing FF 00 first would leave
  // FF 02, which a later step would turn into FD.
  for (const char* step : {"FF 02|FD", "FF 01|FE", "FF 00|FF"}) {
    const std::string s(step);
    b = ReplaceAll(b, Hex(s.substr(0, s.find('|'))), Hex(s.substr(s.find('|') + 1)));
  }
  return b;
}

TEST(Stuffing, OnePassAgreesWithTheReplacementsInTurnForEveryShortBody) {
  // Every body of up to six bytes over the bytes that matter.
  constexpr std::uint8_t kAlphabet[] = {0x00, 0x01, 0x02, 0x03, 0xFD, 0xFE, 0xFF};
  Bytes body;
  // Goes depth first over one shared body: each call checks it, then appends each byte of the
  // alphabet in turn and takes it off again. Lengths 0 to 6 over seven values make 137,257 bodies.
  std::function<void()> each = [&] {
    ASSERT_EQ(StuffBytes(body), StuffedByDefinition(body)) << testing::PrintToString(body);
    ASSERT_EQ(UnstuffBytes(body), UnstuffedByDefinition(body)) << testing::PrintToString(body);
    if (body.size() == 6) return;
    for (std::uint8_t b : kAlphabet) {
      body.push_back(b);
      each();
      body.pop_back();
    }
  };
  each();
}

struct ReplaceCase {
  const char* data;
  const char* pattern;
  const char* replacement;
  const char* expected;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << "[" << c.data << "]"; }

class ReplaceAllCase : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllCase, ScansLeftToRightWithoutRescanning) {
  const auto& c = GetParam();
  EXPECT_EQ(ReplaceAll(Hex(c.data), Hex(c.pattern), Hex(c.replacement)), Hex(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReplaceAllCase,
                         testing::Values(ReplaceCase{"", "FF", "FF 00", ""},
                                         ReplaceCase{"01 02", "", "AA", "01 02"},
                                         ReplaceCase{"FF FF", "FF", "FF 00", "FF 00 FF 00"},
                                         ReplaceCase{"AA AA AA", "AA AA", "BB", "BB AA"},
                                         ReplaceCase{"01 AA", "AA AA", "BB", "01 AA"},
                                         ReplaceCase{"AA 01 AA", "AA", "AA AA", "AA AA 01 AA AA"}));

struct StuffCase {
  const char* body;
  const char* stuffed;
};

void PrintTo(const StuffCase& c, std::ostream* os) { *os << "[" << c.body << "]"; }

class StuffingCase : public testing::TestWithParam<StuffCase> {};

TEST_P(StuffingCase, StuffsAndUnstuffs) {
  EXPECT_EQ(StuffBytes(Hex(GetParam().body)), Hex(GetParam().stuffed));
  EXPECT_EQ(UnstuffBytes(Hex(GetParam().stuffed)), Hex(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StuffingCase,
    testing::Values(StuffCase{"", ""}, StuffCase{"01 05 10", "01 05 10"}, StuffCase{"FF", "FF 00"},
                    StuffCase{"FE", "FF 01"}, StuffCase{"FD", "FF 02"},
                    StuffCase{"FF 01 FE 02 FD 00", "FF 00 01 FF 01 02 FF 02 00"},
                    StuffCase{"01 07 20 FF FD 24", "01 07 20 FF 00 FF 02 24"}));

// An FF is undone only when 00, 01 or 02 follows; before another byte, or at the very end, it
// stays.
TEST(Unstuffing, LeavesStrayEscapesAlone) {
  EXPECT_EQ(UnstuffBytes(Hex("FF 07 01")), Hex("FF 07 01"));
  EXPECT_EQ(UnstuffBytes(Hex("01 FF")), Hex("01 FF"));
}

TEST(Stuffing, StuffedBodiesNeverHoldDelimitersAndRoundTrip) {
  std::mt19937 gen(7);
  for (int round = 0; round < 2000; ++round) {
    Bytes body(static_cast<std::size_t>(gen() % 64));
    // Only FC to FF, so about three bytes in four need an escape.
    for (auto& b : body) b = static_cast<std::uint8_t>(0xFC + gen() % 4);
    const Bytes stuffed = StuffBytes(body);
    for (std::size_t i = 0; i < stuffed.size(); ++i) {
      ASSERT_NE(stuffed[i], kFrameStart);
      ASSERT_NE(stuffed[i], kFrameEnd);
      if (stuffed[i] == kEscape) {
        // Steps onto the code after the escape, so the loop goes on behind the pair; at() throws
        // if the data ends in a bare escape.
        ASSERT_LE(stuffed.at(++i), 2);
      }
    }
    ASSERT_EQ(UnstuffBytes(stuffed), body);
  }
}
