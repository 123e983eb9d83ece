#include "text_codec.h"

#include <array>
#include <cstring>

namespace zterm {
namespace {

// The code point of the UTF-8 sequence at text[i], moving i past it;
// false for anything that is not UTF-8 (a stray byte, a cut sequence, an
// overlong form, a surrogate, a value past U+10FFFF).
bool NextCodePoint(std::string_view text, std::size_t& i, std::uint32_t& cp) {
  const auto c = static_cast<unsigned char>(text[i]);
  const std::size_t n = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
  if (n == 0 || i + n > text.size()) return false;
  cp = n == 1 ? c : static_cast<std::uint32_t>(c & (0x7F >> n));
  for (std::size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return false;
    cp = cp << 6 | (cc & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
  i += n;
  return true;
}

// Writes cp (below U+10000) in UTF-8 at out, returning the end.
char* PutUtf8(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | cp >> 6);
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | cp >> 12);
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Windows-1251 is ASCII below 80; these are the characters of bytes 80 to
// FF, 0 where it has none (98). By table rather than by the system's
// converter: every catalogue description is converted, and opening a
// converter for each of 65,792 took longer than the rest of the editor's tree.
constexpr std::array<std::uint16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  //
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

std::optional<std::uint8_t> Cp1251Byte(std::uint32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  // The Cyrillic letters А..я are one run, 0410..044F at C0..FF.
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<std::uint8_t>(cp - 0x0410 + 0xC0);
  for (std::size_t i = 0; i < 0x40; ++i) {
    if (kCp1251High[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace

// Every name and text of a store is checked, so the usual cases go first:
// ASCII (most of it), eight bytes at a time, and two-byte sequences
// (Cyrillic), whose lead byte C2..DF rules out an overlong form.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
  std::uint32_t cp;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (i + 8 <= n) {
      std::uint64_t eight;
      std::memcpy(&eight, text.data() + i, sizeof eight);
      if ((eight & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF && i + 1 < n &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      i += 2;
    } else if (!NextCodePoint(text, i, cp)) {
      return i;
    }
  }
  return std::nullopt;
}

bool IsValidUtf8(std::string_view text) { return !FirstInvalidUtf8(text); }

std::optional<Bytes> Utf8ToCp1251(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  std::uint32_t cp;
  for (std::size_t i = 0; i < text.size();) {
    if (!NextCodePoint(text, i, cp)) return std::nullopt;
    const auto b = Cp1251Byte(cp);
    if (!b) return std::nullopt;
    out.push_back(*b);
  }
  return out;
}

std::optional<std::string> Cp1251ToUtf8(const Bytes& bytes) {
  // Every character of Windows-1251 takes at most three bytes in UTF-8.
  std::string out(bytes.size() * 3, '\0');
  char* end = out.data();
  for (std::uint8_t b : bytes) {
    const std::uint32_t cp = b < 0x80 ? b : kCp1251High[b - 0x80];
    if (cp == 0 && b != 0) return std::nullopt;
    end = PutUtf8(end, cp);
  }
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace zterm
