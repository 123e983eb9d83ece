#include <windows.h>

#include "text_codec.h"

namespace zterm {
namespace {

constexpr UINT kCp1251 = 1251;

std::string_view AsText(const Bytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Every conversion fails on a byte or character that does not belong to
// its encoding, and on a character the target has no byte for.
std::optional<std::wstring> Wide(UINT codePage, std::string_view in) {
  if (in.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(),
                                      static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()),
                        out.data(), n);
  return out;
}

std::optional<std::string> Narrow(UINT codePage, const std::wstring& in) {
  if (in.empty()) return std::string();
  // UTF-8 refuses lone surrogates; a code page reports what it had no byte
  // for, and best-fit look-alikes are not taken.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  BOOL* lossyOut = utf8 ? nullptr : &lossy;
  const int n = ::WideCharToMultiByte(codePage, flags, in.data(), static_cast<int>(in.size()),
                                      nullptr, 0, nullptr, lossyOut);
  if (n <= 0 || lossy) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, flags, in.data(), static_cast<int>(in.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring FromUtf16Le(const Bytes& bytes) {
  std::wstring out(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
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

std::optional<Bytes> Utf8ToCp1251(std::string_view text) {
  const auto wide = Wide(CP_UTF8, text);
  if (!wide) return {};
  const auto out = Narrow(kCp1251, *wide);
  if (!out) return {};
  return Bytes(out->begin(), out->end());
}

std::optional<std::string> Cp1251ToUtf8(const Bytes& bytes) {
  const auto wide = Wide(kCp1251, AsText(bytes));
  if (!wide) return {};
  return Narrow(CP_UTF8, *wide);
}

std::optional<Bytes> Utf8ToUtf16Le(std::string_view text) {
  const auto wide = Wide(CP_UTF8, text);
  if (!wide) return {};
  return ToUtf16Le(*wide);
}

std::optional<std::string> Utf16LeToUtf8(const Bytes& bytes) {
  if (bytes.size() % 2 != 0) return {};
  return Narrow(CP_UTF8, FromUtf16Le(bytes));
}

}  // namespace zterm
