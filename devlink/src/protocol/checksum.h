#pragma once

#include <cstdint>

#include "bytes.h"

namespace ostrel {

enum class CheckMode : std::uint32_t { None = 0, Sum = 1, Crc16 = 2, Fcs = 3 };

constexpr bool IsValidCheckMode(std::uint32_t mode) { return mode <= 3; }

std::uint8_t Sum8(ByteView data);

// CRC-16/SPI-FUJITSU (also AUG-CCITT): the reader's "CRC16" mode.
std::uint16_t Crc16(ByteView data);

// CRC-16/X-25, the frame check sequence of PPP: the reader's "FCS" mode.
std::uint16_t Fcs16(ByteView data);

// Number of checksum bytes a frame carries in this mode: 0, 1 or 2.
std::size_t ChecksumLength(CheckMode mode);

// Appends the checksum of body in wire order (16-bit values low byte first).
void AppendChecksum(Bytes& body, CheckMode mode);

// True when the last ChecksumLength(mode) bytes of body are the checksum of
// the bytes before them. A body shorter than its checksum never matches.
bool ChecksumMatches(ByteView body, CheckMode mode);

}  // namespace ostrel
