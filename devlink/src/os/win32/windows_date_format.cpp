#include "windows_date_format.h"

namespace ostrel {
namespace {

std::size_t RunLength(std::string_view p, std::size_t i) {
  std::size_t n = 1;
  while (i + n < p.size() && p[i + n] == p[i]) ++n;
  return n;
}

// The pattern element of a run of n picture letters c, or nothing when c is
// no picture letter.
bool Element(char c, std::size_t n, std::string* out) {
  switch (c) {
    case 'd':
      *out = std::string(n < 4 ? n : 4, 'd');
      return true;
    case 'M':
      *out = std::string(n < 4 ? n : 4, 'm');
      return true;
    case 'y':
      *out = n <= 2 ? "yy" : "yyyy";
      return true;
    case 'g':
      out->clear();
      return true;
    case 'h':
    case 'H':
      *out = n == 1 ? "h" : "hh";
      return true;
    case 'm':
      *out = n == 1 ? "n" : "nn";
      return true;
    case 's':
      *out = n == 1 ? "s" : "ss";
      return true;
    case 't':
      *out = "ampm";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string PatternFromWindowsPicture(std::string_view picture, const DateLocale& locale) {
  std::string out;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) out += PatternLiteral(literal, locale);
    literal.clear();
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char c = picture[i];
    if (c == '\'') {
      // Quoted text; '' inside it, or on its own, is one quote.
      std::size_t j = i + 1;
      for (; j < picture.size(); ++j) {
        if (picture[j] != '\'') {
          literal += picture[j];
        } else if (j + 1 < picture.size() && picture[j + 1] == '\'') {
          literal += '\'';
          ++j;
        } else {
          break;
        }
      }
      if (j == i + 1 && j < picture.size()) literal += '\'';
      i = j + 1;
      continue;
    }
    const std::size_t n = RunLength(picture, i);
    std::string element;
    if (Element(c, n, &element)) {
      flush();
      out += element;
    } else {
      literal.append(picture.substr(i, n));
    }
    i += n;
  }
  flush();
  return out;
}

}  // namespace ostrel
