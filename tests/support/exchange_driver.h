#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "library.h"

namespace testing_support {

// One exchange through a library instance, with what came back and how long
// it took.
struct Outcome {
  std::uint8_t code;
  ostrel::Bytes data;
  long long ms;
};

inline Outcome Io(ostrel::Library& lib, std::uint8_t command, const ostrel::Bytes& params = {}) {
  std::array<std::uint8_t, Z_MAX_ANSWER_DATA> answer{};
  std::int32_t length = 0;
  const auto start = std::chrono::steady_clock::now();
  const std::uint8_t code = lib.IO(0x01, command, static_cast<std::int32_t>(params.size()),
                                   params.data(), &length, answer.data());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  return {code, ostrel::Bytes(answer.begin(), answer.begin() + length), ms};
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
