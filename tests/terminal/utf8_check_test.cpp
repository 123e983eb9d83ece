#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text_codec.h"

using zterm::FirstInvalidUtf8;
using zterm::IsValidUtf8;

namespace {

// The well-formed sequences as RFC 3629 lists them, byte range by byte
// range: the check's reference, written the other way round.
std::size_t WellFormedLength(const std::string& s, std::size_t i) {
  const auto at = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100u;
  };
  const auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  const unsigned b0 = at(0);
  const bool tail1 = in(at(1), 0x80, 0xBF);
  const bool tail2 = in(at(2), 0x80, 0xBF);
  const bool tail3 = in(at(3), 0x80, 0xBF);
  if (b0 <= 0x7F) return 1;
  if (in(b0, 0xC2, 0xDF)) return tail1 ? 2 : 0;
  if (b0 == 0xE0) return in(at(1), 0xA0, 0xBF) && tail2 ? 3 : 0;
  if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) return tail1 && tail2 ? 3 : 0;
  if (b0 == 0xED) return in(at(1), 0x80, 0x9F) && tail2 ? 3 : 0;
  if (b0 == 0xF0) return in(at(1), 0x90, 0xBF) && tail2 && tail3 ? 4 : 0;
  if (in(b0, 0xF1, 0xF3)) return tail1 && tail2 && tail3 ? 4 : 0;
  if (b0 == 0xF4) return in(at(1), 0x80, 0x8F) && tail2 && tail3 ? 4 : 0;
  return 0;
}

std::optional<std::size_t> FirstMalformed(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = WellFormedLength(s, i);
    if (n == 0) return i;
    i += n;
  }
  return std::nullopt;
}

// The sequence at offsets that put it inside, across and after the runs of
// eight ASCII bytes the check skips at once.
void ExpectSameVerdicts(const std::string& sequence) {
  for (const std::size_t before : {0u, 3u, 7u, 8u, 13u}) {
    for (const std::size_t after : {0u, 1u, 9u}) {
      const std::string s = std::string(before, 'a') + sequence + std::string(after, 'z');
      ASSERT_EQ(FirstInvalidUtf8(s), FirstMalformed(s)) << testing::PrintToString(s);
      ASSERT_EQ(IsValidUtf8(s), !FirstMalformed(s)) << testing::PrintToString(s);
    }
  }
}

}  // namespace

TEST(Utf8Check, EveryOneAndTwoByteSequence) {
  for (unsigned a = 0; a < 256; ++a) {
    ExpectSameVerdicts(std::string(1, static_cast<char>(a)));
    for (unsigned b = 0; b < 256; ++b) {
      ExpectSameVerdicts({static_cast<char>(a), static_cast<char>(b)});
    }
  }
}

// Three and four bytes: every lead byte from E0, with second bytes at and
// beyond each edge of their ranges, and tails in and out of 80..BF.
TEST(Utf8Check, ThreeAndFourByteSequencesAtTheirEdges) {
  const unsigned edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  const unsigned tails[] = {0x41, 0x80, 0xBF, 0xC0};
  for (unsigned lead = 0xE0; lead <= 0xFF; ++lead) {
    for (const unsigned second : edges) {
      for (const unsigned third : tails) {
        const std::string three = {static_cast<char>(lead), static_cast<char>(second),
                                   static_cast<char>(third)};
        ExpectSameVerdicts(three);
        for (const unsigned fourth : tails) ExpectSameVerdicts(three + static_cast<char>(fourth));
      }
    }
  }
}
