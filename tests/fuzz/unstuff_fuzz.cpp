// Byte stuffing both ways: any bytes unstuff without harm and never grow,
// and stuffing leaves no frame delimiter and is undone exactly.
#include <algorithm>
#include <cstdint>

#include "fuzz_check.h"
#include "stuffing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ostrel::ByteView input(data, size);

  const ostrel::Bytes unstuffed = ostrel::UnstuffBytes(input);
  FuzzCheck(unstuffed.size() <= size, "unstuffing never makes bytes longer");

  const ostrel::Bytes stuffed = ostrel::StuffBytes(input);
  FuzzCheck(std::none_of(
                stuffed.begin(), stuffed.end(),
                [](std::uint8_t b) { return b == ostrel::kFrameStart || b == ostrel::kFrameEnd; }),
            "stuffed bytes hold no FD or FE");
  FuzzCheck(ostrel::UnstuffBytes(stuffed) == ostrel::Bytes(input.begin(), input.end()),
            "unstuffing undoes stuffing");
  return 0;
}
