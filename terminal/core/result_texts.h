#pragma once

#include <cstdint>
#include <string>

namespace zterm {

enum class TextLanguage { Russian, English };

// The text shown for a result code of Z_IO: the terminal's own Russian
// texts, or their English forms for the command-line tool.
std::string ResultText(std::uint8_t code, TextLanguage language);

// Whether the code has a text of its own rather than "unknown code".
bool HasResultText(std::uint8_t code);

}  // namespace zterm
