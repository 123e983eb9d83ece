/*
 * Converts between UTF-8 and UTF-16LE through iconv, all or nothing: a text that does not carry
 * over exactly gives no result.
 */
#include "text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace zterm {
namespace {

std::optional<std::string> Convert(const char* to, const char* from, std::string_view in) {
  const iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Four bytes for each input byte is more than either direction needs, so one iconv call is
  // enough; the extra 4 keep the buffer non-empty for empty input.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t done = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // Any character iconv could not carry over ((size_t)-1), or replaced (a
  // count above 0), is a failure.
  if (done != 0 || srcLeft != 0) return {};
  out.resize(out.size() - dstLeft);
  return out;
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string_view AsText(const Bytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

std::optional<Bytes> Utf8ToUtf16Le(std::string_view text) {
  auto out = Convert("UTF-16LE", "UTF-8", text);
  if (!out) return {};
  return AsBytes(*out);
}

// An odd number of bytes ends in half a unit, which iconv reports as incomplete, so the result is
// empty.
std::optional<std::string> Utf16LeToUtf8(const Bytes& bytes) {
  return Convert("UTF-8", "UTF-16LE", AsText(bytes));
}

}  // namespace zterm
