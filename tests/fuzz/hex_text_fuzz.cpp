// Hex text as the engineer types it: either bytes or the one hex error, and
// the bytes come back the same through their own text.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "hex_text.h"
#include "terminal_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zterm::Bytes bytes;
  try {
    bytes = zterm::HexToStr(text);
  } catch (const zterm::TTerminalError& e) {
    FuzzCheck(std::strcmp(e.what(), zterm::kHexError) == 0, "the only error is the hex error");
    return 0;
  }
  std::size_t digits = 0;
  for (char c : text) digits += c != ' ';
  FuzzCheck(bytes.size() == (digits + 1) / 2, "two digits a byte, paired from the right");
  const std::string shown = zterm::StrToHex(bytes);
  FuzzCheck(shown.size() == (bytes.empty() ? 0 : bytes.size() * 3 - 1), "two digits and a blank");
  FuzzCheck(zterm::HexToStr(shown) == bytes, "the text of the bytes reads back as them");
  return 0;
}
