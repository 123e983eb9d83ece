/*
 * Translates strftime-style formats into the library's date pattern language in a single scan.
 * Conversions map through a fixed table, while the text between them is gathered into runs that
 * pass through PatternLiteral. A second function picks out only the separator.
 */
#include "posix_date_format.h"

namespace ostrel {
namespace {

std::string_view PosixConversion(char c) {
  switch (c) {
    case 'd':
      return "dd";
    case 'e':
      return "d";
    case 'm':
      return "mm";
    case 'y':
      return "yy";
    case 'Y':
    case 'G':
      return "yyyy";
    case 'H':
    case 'k':
      return "hh";
    case 'I':
    case 'l':
      return "hh";
    case 'M':
      return "nn";
    case 'S':
      return "ss";
    case 'p':
    case 'P':
      return "ampm";
    case 'b':
    case 'h':
      return "mmm";
    case 'B':
      return "mmmm";
    case 'a':
      return "ddd";
    case 'A':
      return "dddd";
    case 'D':
      return "mm/dd/yy";
    case 'T':
      return "hh:nn:ss";
    case 'R':
      return "hh:nn";
    case 'r':
      return "hh:nn:ss ampm";
    case 'F':
      return "yyyy-mm-dd";
    default:
      // An unknown conversion adds nothing to the pattern.
      return "";
  }
}

}  // namespace

std::string PatternFromPosixFormat(std::string_view posix, const DateLocale& locale) {
  std::string out;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) out += PatternLiteral(literal, locale);
    literal.clear();
  };
  for (std::size_t i = 0; i < posix.size(); ++i) {
    // A lone % at the very end is kept as text.
    if (posix[i] != '%' || i + 1 == posix.size()) {
      literal += posix[i];
      continue;
    }
    char c = posix[++i];
    // Padding flags and the E and O modifiers change nothing here.
    while ((c == '-' || c == '_' || c == '0' || c == '^' || c == '#' || c == 'E' || c == 'O') &&
           i + 1 < posix.size()) {
      c = posix[++i];
    }
    if (c == '%') {
      literal += '%';
    } else if (c == 'n' || c == 't') {
      literal += ' ';
    } else {
      // Pending text must go out before the field to keep the order: "%d.%m" gives "dd", then "."
      // as a literal, then "mm".
      flush();
      out += PosixConversion(c);
    }
  }
  flush();
  return out;
}

std::string SeparatorOfPosixFormat(std::string_view posix, std::string_view fallback) {
  std::size_t i = posix.find('%');
  if (i == std::string_view::npos) return std::string(fallback);
  ++i;
  while (i < posix.size() && std::string_view("-_0^#EO").find(posix[i]) != std::string_view::npos) {
    ++i;
  }
  // i stands on the conversion letter: in "%-d/%m" it is 2, so the text from 3 up to the % at 4 is
  // "/".
  const std::size_t start = i + 1;
  if (start >= posix.size()) return std::string(fallback);
  const std::size_t next = posix.find('%', start);
  const std::string_view between =
      posix.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
  // Adjacent fields, as in "%H%M", leave nothing between them.
  return between.empty() ? std::string(fallback) : std::string(between);
}

}  // namespace ostrel
