#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "library.h"

namespace testing_support {

// One exchange through a library instance, with what came back, how long
// it took, and whether anything was written outside the answer data.
struct Outcome {
  std::uint8_t code;
  ostrel::Bytes data;
  long long ms;
  bool overrun = false;
};

inline Outcome Io(ostrel::Library& lib, std::uint8_t command, const ostrel::Bytes& params = {}) {
  // The caller's buffer, with a guard behind it.
  constexpr std::uint8_t kUntouched = 0xA5;
  std::array<std::uint8_t, Z_MAX_ANSWER_DATA + 256> answer;
  answer.fill(kUntouched);
  std::int32_t length = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::uint8_t code = lib.IO(0x01, command, static_cast<std::int32_t>(params.size()),
                                   params.data(), &length, answer.data());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (length < 0 || length > Z_MAX_ANSWER_DATA) return {code, {}, ms, true};
  const bool overrun = std::any_of(answer.begin() + length, answer.end(),
                                   [](std::uint8_t b) { return b != kUntouched; });
  return {code, ostrel::Bytes(answer.begin(), answer.begin() + length), ms, overrun};
}

// The last answer or request as the buffer rule hands it out.
inline ostrel::Bytes Saved(const ostrel::Library& lib,
                           void (ostrel::Library::*copy)(std::int32_t*, std::uint8_t*) const) {
  std::vector<std::uint8_t> buf(1 << 20);
  std::int32_t size = static_cast<std::int32_t>(buf.size());
  (lib.*copy)(&size, buf.data());
  buf.resize(static_cast<std::size_t>(size));
  return buf;
}

inline ostrel::Bytes LastAnswer(const ostrel::Library& lib) {
  return Saved(lib, &ostrel::Library::LastAnswer);
}

inline ostrel::Bytes LastRequest(const ostrel::Library& lib) {
  return Saved(lib, &ostrel::Library::LastRequest);
}

}  // namespace testing_support
