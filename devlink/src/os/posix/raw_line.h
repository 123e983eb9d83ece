#pragma once

#include <cstdint>

namespace ostrel {

// Sets the serial line of fd raw, 8N1 at baud, any rate the driver takes:
// no echo, no translation, no flow control, no signals from bytes, reads
// that return what has come. A line already so is left untouched; the
// modem lines stay as they are. False when the line cannot be read or set.
bool MakeRaw(int fd, std::uint32_t baud);

}  // namespace ostrel
