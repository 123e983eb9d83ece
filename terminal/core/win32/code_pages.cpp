/*
 * Converts between UTF-8 and little-endian UTF-16 bytes by way of a wide string, which holds
 * UTF-16 units on Windows. The Windows converters check the text, and the byte loops only split or
 * join units. A failed check travels up as nullopt, while empty input gives an empty result.
 */
#include <windows.h>

#include "text_codec.h"

namespace zterm {
namespace {

// Both directions fail on what is not UTF-8 (or UTF-16): a stray byte, a
// lone surrogate.
std::optional<std::wstring> FromUtf8(std::string_view in) {
  // The converter returns 0 for a zero length, which would look like a failure below.
  if (in.empty()) return std::wstring();
  // The first call only measures and validates; the second fills a buffer of exactly that size.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(),
                                      static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                        out.data(), n);
  return out;
}

std::optional<std::string> ToUtf8(const std::wstring& in) {
  if (in.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(),
                                      static_cast<int>(in.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                        out.data(), n, nullptr, nullptr);
  return out;
}

// Expects an even number of bytes; a last odd one would be dropped.
std::wstring FromUtf16Le(const Bytes& bytes) {
  std::wstring out(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Low byte first: 10 04 becomes 0x0410.
    out[i] = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return out;
}

Bytes ToUtf16Le(const std::wstring& text) {
  Bytes out;
  out.reserve(text.size() * 2);
  for (wchar_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  return out;
}

}  // namespace

std::optional<Bytes> Utf8ToUtf16Le(std::string_view text) {
  const auto wide = FromUtf8(text);
  if (!wide) return {};
  return ToUtf16Le(*wide);
}

std::optional<std::string> Utf16LeToUtf8(const Bytes& bytes) {
  // Half a unit at the end means the bytes are not UTF-16.
  if (bytes.size() % 2 != 0) return {};
  return ToUtf8(FromUtf16Le(bytes));
}

}  // namespace zterm
