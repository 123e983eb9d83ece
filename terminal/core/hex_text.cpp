/*
 * Converts between bytes and their hex text, refusing any character outside 0-9 and A-F by an
 * exception.
 */
#include "hex_text.h"

#include <algorithm>

#include "hex_bytes.h"
#include "terminal_error.h"

namespace zterm {

std::string StrToHex(const Bytes& bytes) { return ostrel::HexBytes(bytes); }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw TTerminalError(kHexError);
}

Bytes HexToStr(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
               [](char c) { return c != ' '; });
  // An odd count rounds up. For "ABC" two bytes are made: the first pass takes C and B, 12 + 16 *
  // 11 = 188, the second A alone, 10.
  Bytes out((digits.size() + 1) / 2);
  auto slot = out.rbegin();
  for (auto it = digits.rbegin(); it != digits.rend(); ++slot) {
    int value = HexDigitValue(*it++);
    if (it != digits.rend()) value += 16 * HexDigitValue(*it++);
    *slot = static_cast<std::uint8_t>(value);
  }
  return out;
}

}  // namespace zterm
