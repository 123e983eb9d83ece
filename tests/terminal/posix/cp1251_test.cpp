// The terminal's own Windows-1251 table against the system's converter:
// every byte, and every character there is.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "text_codec.h"

using zterm::Bytes;

namespace {

// One conversion by iconv, kept open for all of them.
class SystemConverter {
 public:
  // iconv_open takes the target encoding first, and the constructor keeps that order.
  SystemConverter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~SystemConverter() {
    // A failed iconv_open returns -1 cast to iconv_t, which is no descriptor and must not be
    // closed.
    if (Usable()) iconv_close(cd_);
  }
  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> operator()(std::string_view in) {
    // Puts the descriptor back into its initial state, so that a conversion that failed halfway
    // does not affect the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Four output bytes for each input byte, plus four, is more than either direction needs, so a
    // failure below means a refused text and not a full buffer.
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    // A positive result counts characters that iconv replaced by something similar, and -1 is an
    // error. Both count as refused, because only an exact conversion can be compared.
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) != 0 || srcLeft != 0) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// Packs a code point into one to four bytes: U+0401 gives 0xC0 | 0x10 = D0 and 0x80 | 0x01 = 81.
// It does not check its input, so the caller must leave out surrogates and stay within 0x10FFFF.
std::string Utf8Of(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | cp >> 6);
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | cp >> 12);
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | cp >> 18);
    s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

TEST(Windows1251, EveryByteReadsAsTheSystemReadsIt) {
  SystemConverter system("UTF-8", "CP1251");
  ASSERT_TRUE(system.Usable()) << "iconv has no CP1251";
  // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const Bytes one{static_cast<std::uint8_t>(b)};
    // If the system refuses a byte, its result is empty, and the terminal's table must then give
    // no text either.
    EXPECT_EQ(zterm::Cp1251ToUtf8(one),
              system(std::string_view(reinterpret_cast<const char*>(one.data()), 1)))
        << "byte " << b;
  }
}

TEST(Windows1251, EveryCharacterIsWrittenAsTheSystemWritesIt) {
  SystemConverter system("CP1251", "UTF-8");
  ASSERT_TRUE(system.Usable()) << "iconv has no CP1251";
  // Ends the walk after five differences; a broken table would otherwise report a failure for a
  // great many of the million code points.
  int mismatches = 0;
  for (std::uint32_t cp = 0; cp <= 0x10FFFF && mismatches < 5; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form, so there is nothing to compare.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string text = Utf8Of(cp);
    const auto ours = zterm::Utf8ToCp1251(text);
    // The system drops the tag characters E0000..E007F without a word;
    // Windows-1251 has none of them, so they are refused like any other.
    const auto theirs = cp >= 0xE0000 && cp <= 0xE007F ? std::nullopt : system(text);
    // Equal means both refuse or both give the same bytes. The first half guards the second: once
    // both sides agree on having a value, a set ours means theirs can be dereferenced.
    const bool same = ours.has_value() == theirs.has_value() &&
                      (!ours || std::string(ours->begin(), ours->end()) == *theirs);
    if (!same) ++mismatches;
    EXPECT_TRUE(same) << "U+" << std::hex << cp;
  }
}

TEST(Windows1251, TextThatIsNoUtf8IsRefused) {
  // In order: an overlong form of zero, the surrogate U+D800, a lead byte with nothing after it, a
  // continuation byte alone, and U+110000, one past the last code point.
  for (const char* broken : {"\xC0\x80", "\xED\xA0\x80", "\xD0", "\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(zterm::Utf8ToCp1251(broken)) << broken;
  }
  // Ё, ж and № become the single bytes A8, E6 and B9, while ASCII, including the line break,
  // passes unchanged.
  EXPECT_EQ(zterm::Utf8ToCp1251("Ёж №1\r\n"), (Bytes{0xA8, 0xE6, 0x20, 0xB9, 0x31, 0x0D, 0x0A}));
}
