#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "hex_bytes.h"

namespace testing_support {

// "FD 01 05" -> {0xFD, 0x01, 0x05}; test tables name frames this way.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::istringstream in{std::string(text)};
  std::string pair;
  while (in >> pair) out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
  return out;
}

using ostrel::HexBytes;

}  // namespace testing_support
