#pragma once

#include <cstddef>

namespace ostrel {

// The most an exchange keeps of what it receives while it awaits an answer,
// on every transport: past it the oldest half is dropped. A frame that
// outgrows it is longer than any answer that could be accepted.
inline constexpr std::size_t kReceiveWindow = 64 * 1024;

}  // namespace ostrel
