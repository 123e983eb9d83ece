// The settings store's file parser: any text is read whole or refused with
// a reason, and what it reads is written so that it reads back the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reg_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto tree = zterm::ParseRegFile(text, kRoot, &error);
  if (!tree) {
    FuzzCheck(!error.empty(), "a refused text comes with a reason");
    return 0;
  }
  const std::string written = zterm::WriteRegFile(*tree, kRoot);
  std::string rereadError;
  const auto reread = zterm::ParseRegFile(written, kRoot, &rereadError);
  FuzzCheck(reread.has_value(), "what the store writes it can read");
  FuzzCheck(zterm::WriteRegFile(*reread, kRoot) == written, "a written tree reads back the same");
  return 0;
}
