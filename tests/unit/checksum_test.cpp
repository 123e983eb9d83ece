#include "checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "hex.h"

using namespace ostrel;
using testing_support::Hex;

namespace {

ByteView Ascii(std::string_view s) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The reader's CRC16 in its defining form: bit-serial, augmented by two zero
// bytes, starting from FFFF.
std::uint16_t AugmentedCrc16(ByteView data) {
  std::uint16_t r = 0xFFFF;
  auto feed = [&r](std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = r & 0x8000;
      r = static_cast<std::uint16_t>((r << 1) | ((byte >> bit) & 1));
      if (top) r ^= 0x1021;
    }
  };
  for (std::uint8_t b : data) feed(b);
  feed(0);
  feed(0);
  return r;
}

// The PPP frame check sequence as RFC 1662 computes it bit by bit.
std::uint16_t BitwiseFcs16(ByteView data) {
  std::uint16_t r = 0xFFFF;
  for (std::uint8_t b : data) {
    std::uint16_t t = (r ^ b) & 0xFF;
    for (int i = 0; i < 8; ++i) t = (t & 1) ? (t >> 1) ^ 0x8408 : t >> 1;
    r = static_cast<std::uint16_t>(t ^ (r >> 8));
  }
  return r ^ 0xFFFF;
}

}  // namespace

TEST(Checksum, CatalogueCheckValues) {
  EXPECT_EQ(Crc16(Ascii("123456789")), 0xE5CC);
  EXPECT_EQ(Fcs16(Ascii("123456789")), 0x906E);
  EXPECT_EQ(Sum8(Ascii("123456789")), 0xDD);
  EXPECT_EQ(Crc16({}), 0x1D0F);
  EXPECT_EQ(Fcs16({}), 0x0000);
  EXPECT_EQ(Sum8({}), 0);
}

struct WorkedValue {
  const char* body;
  std::uint8_t sum;
  std::uint16_t crc;
  std::uint16_t fcs;
};

void PrintTo(const WorkedValue& v, std::ostream* os) { *os << v.body; }

class ChecksumWorkedValue : public testing::TestWithParam<WorkedValue> {};

TEST_P(ChecksumWorkedValue, MatchesAllThreeFunctions) {
  const auto body = Hex(GetParam().body);
  EXPECT_EQ(Sum8(body), GetParam().sum);
  EXPECT_EQ(Crc16(body), GetParam().crc);
  EXPECT_EQ(Fcs16(body), GetParam().fcs);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ChecksumWorkedValue,
                         testing::Values(WorkedValue{"01 05 10", 0x16, 0xCBF8, 0xF229},
                                         WorkedValue{"05 10", 0x15, 0x6904, 0x617E},
                                         WorkedValue{"00 05 10", 0x15, 0xFCC8, 0xA8F5},
                                         WorkedValue{"01 07 20 FF FD", 0x24, 0xB139, 0x4383}));

TEST(Checksum, TableFormsEqualTheDefiningBitSerialForms) {
  std::mt19937 gen(12345);
  for (int round = 0; round < 2000; ++round) {
    Bytes data(static_cast<std::size_t>(gen() % 300));
    for (auto& b : data) b = static_cast<std::uint8_t>(gen());
    ASSERT_EQ(Crc16(data), AugmentedCrc16(data));
    ASSERT_EQ(Fcs16(data), BitwiseFcs16(data));
  }
}

struct AppendCase {
  CheckMode mode;
  const char* body;
  const char* withChecksum;
};

void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.withChecksum; }

class ChecksumAppend : public testing::TestWithParam<AppendCase> {};

TEST_P(ChecksumAppend, AppendsInWireOrderAndVerifies) {
  Bytes body = Hex(GetParam().body);
  AppendChecksum(body, GetParam().mode);
  EXPECT_EQ(body, Hex(GetParam().withChecksum));
  EXPECT_TRUE(ChecksumMatches(body, GetParam().mode));
}

INSTANTIATE_TEST_SUITE_P(Modes, ChecksumAppend,
                         testing::Values(AppendCase{CheckMode::None, "01 05 10", "01 05 10"},
                                         AppendCase{CheckMode::Sum, "01 05 10", "01 05 10 16"},
                                         AppendCase{CheckMode::Crc16, "01 05 10", "01 05 10 F8 CB"},
                                         AppendCase{CheckMode::Fcs, "01 05 10", "01 05 10 29 F2"}));

TEST(Checksum, SwappedOrShortChecksumFails) {
  EXPECT_FALSE(ChecksumMatches(Hex("01 05 10 CB F8"), CheckMode::Crc16));
  EXPECT_FALSE(ChecksumMatches(Hex("01 05 10 F2 29"), CheckMode::Fcs));
  EXPECT_FALSE(ChecksumMatches(Hex("01 05 10 17"), CheckMode::Sum));
  EXPECT_FALSE(ChecksumMatches(Hex("F8"), CheckMode::Crc16));
  EXPECT_FALSE(ChecksumMatches({}, CheckMode::Sum));
}
