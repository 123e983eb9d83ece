#pragma once

#include <string>

#include "bytes.h"

namespace ostrel {

// Appends the byte as two upper-case hex digits: every text of bytes (the
// log, the terminal's boxes, the simulator's report) shows them so.
void AppendHexByte(std::string& out, std::uint8_t byte);

// "01 AB FF": two upper-case digits a byte, one blank between bytes.
std::string HexBytes(ByteView bytes);

}  // namespace ostrel
