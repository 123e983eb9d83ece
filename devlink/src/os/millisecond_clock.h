#pragma once

#include <cstdint>

namespace ostrel {

// A millisecond counter cut to 32 bits: it wraps after about 49.7 days, and
// every elapsed time is taken as an unsigned 32-bit difference.
std::uint32_t MillisecondCounter();

// Sleeps for about ms milliseconds.
void SleepMilliseconds(std::uint32_t ms);

}  // namespace ostrel
