#include "checksum.h"

#include <array>
#include <numeric>

namespace ostrel {
namespace {

// A 16-bit CRC as its catalogue defines it: polynomial, initial value of the
// direct (table-driven) form, reflection of input and output, final xor.
struct Crc16Model {
  std::uint16_t poly;
  std::uint16_t init;
  bool reflected;
  std::uint16_t xorout;
};

constexpr Crc16Model kSpiFujitsu{0x1021, 0x1D0F, false, 0x0000};
constexpr Crc16Model kX25{0x1021, 0xFFFF, true, 0xFFFF};

constexpr std::uint16_t Reflect16(std::uint16_t v) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i) {
    r = static_cast<std::uint16_t>((r << 1) | ((v >> i) & 1));
  }
  return r;
}

using CrcTable = std::array<std::uint16_t, 256>;

constexpr CrcTable MakeTable(const Crc16Model& m) {
  CrcTable table{};
  const std::uint16_t rpoly = Reflect16(m.poly);
  for (unsigned byte = 0; byte < 256; ++byte) {
    std::uint16_t r = 0;
    if (m.reflected) {
      r = static_cast<std::uint16_t>(byte);
      for (int bit = 0; bit < 8; ++bit) {
        r = static_cast<std::uint16_t>((r & 1) ? (r >> 1) ^ rpoly : r >> 1);
      }
    } else {
      r = static_cast<std::uint16_t>(byte << 8);
      for (int bit = 0; bit < 8; ++bit) {
        r = static_cast<std::uint16_t>((r & 0x8000) ? (r << 1) ^ m.poly : r << 1);
      }
    }
    table[byte] = r;
  }
  return table;
}

template <const Crc16Model& M>
std::uint16_t ComputeCrc(ByteView data) {
  static constexpr CrcTable kTable = MakeTable(M);
  std::uint16_t r = M.init;
  for (std::uint8_t b : data) {
    if constexpr (M.reflected) {
      r = static_cast<std::uint16_t>((r >> 8) ^ kTable[(r ^ b) & 0xFF]);
    } else {
      r = static_cast<std::uint16_t>((r << 8) ^ kTable[((r >> 8) ^ b) & 0xFF]);
    }
  }
  return static_cast<std::uint16_t>(r ^ M.xorout);
}

std::uint16_t Checksum16(ByteView data, CheckMode mode) {
  return mode == CheckMode::Crc16 ? Crc16(data) : Fcs16(data);
}

}  // namespace

std::uint8_t Sum8(ByteView data) {
  return static_cast<std::uint8_t>(std::accumulate(data.begin(), data.end(), 0u));
}

std::uint16_t Crc16(ByteView data) { return ComputeCrc<kSpiFujitsu>(data); }

std::uint16_t Fcs16(ByteView data) { return ComputeCrc<kX25>(data); }

std::size_t ChecksumLength(CheckMode mode) {
  switch (mode) {
    case CheckMode::None:
      return 0;
    case CheckMode::Sum:
      return 1;
    case CheckMode::Crc16:
    case CheckMode::Fcs:
      return 2;
  }
  return 0;
}

void AppendChecksum(Bytes& body, CheckMode mode) {
  if (mode == CheckMode::Sum) {
    body.push_back(Sum8(body));
  } else if (ChecksumLength(mode) == 2) {
    const std::uint16_t c = Checksum16(body, mode);
    body.push_back(static_cast<std::uint8_t>(c & 0xFF));
    body.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

bool ChecksumMatches(ByteView body, CheckMode mode) {
  const std::size_t n = ChecksumLength(mode);
  if (body.size() < n) return false;
  const ByteView covered = body.first(body.size() - n);
  switch (n) {
    case 0:
      return true;
    case 1:
      return body.back() == Sum8(covered);
    default:
      return (body[body.size() - 1] << 8 | body[body.size() - 2]) == Checksum16(covered, mode);
  }
}

}  // namespace ostrel
