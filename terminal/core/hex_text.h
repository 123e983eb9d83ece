#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zterm {

using Bytes = std::vector<std::uint8_t>;

// The text of every hex conversion error.
inline constexpr char kHexError[] = "HexToStr: invalid string";

// Two upper-case digits a byte, one blank between bytes: "01 AB FF".
std::string StrToHex(const Bytes& bytes);

// Blanks anywhere are dropped, then digits 0-9 and A-F are paired from the
// right: "ABC" gives 0A BC. Anything else throws TTerminalError(kHexError).
Bytes HexToStr(std::string_view text);

// 0..15 for 0-9 and A-F; anything else throws TTerminalError(kHexError).
int HexDigitValue(char c);

}  // namespace zterm
