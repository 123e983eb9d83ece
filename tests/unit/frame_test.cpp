/*
 * Exercises the frame code on its own, with no port or library behind it: requests built from
 * plain fields, and answers checked against the sequence and command they should carry. Frames are
 * written as hex text, which Hex turns into bytes and HexBytes turns back, so a failure shows
 * readable frames. The answer rows also pin the order of the checks, because a frame with two
 * defects must report the checksum before the sequence.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "ostrel232.h"
#include "stuffing.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::HexBytes;

namespace {
// The builder is handed an address under every format; without an address byte it is left out, so
// 01 05 10 goes out under kBare as FD 05 10 FE.
constexpr FrameFormat kAddrCrc{true, CheckMode::Crc16};
constexpr FrameFormat kAddrSum{true, CheckMode::Sum};
constexpr FrameFormat kAddrNone{true, CheckMode::None};
constexpr FrameFormat kBare{false, CheckMode::None};
}  // namespace

struct RequestCase {
  FrameFormat format;
  std::uint8_t address, sequence, command;
  const char* params;
  const char* frame;
};

// GoogleTest finds PrintTo by the argument's type, so it must stay in the namespace of
// RequestCase; without it a failure would dump raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.frame; }

class RequestFrame : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestFrame, IsBuiltByteForByte) {
  const auto& c = GetParam();
  EXPECT_EQ(HexBytes(BuildRequestFrame(c.format, c.address, c.sequence, c.command, Hex(c.params))),
            c.frame);
}

// The sum is taken before stuffing and keeps its low byte: 01 + 07 + 20 + FF + FD is 224, so 24 is
// sent. In the same row FF travels as FF 00 and FD as FF 02.
INSTANTIATE_TEST_SUITE_P(
    WorkedFrames, RequestFrame,
    testing::Values(
        RequestCase{kAddrCrc, 0x01, 0x05, 0x10, "", "FD 01 05 10 F8 CB FE"},
        RequestCase{kBare, 0x01, 0x05, 0x10, "", "FD 05 10 FE"},
        RequestCase{kAddrSum, 0x01, 0x07, 0x20, "FF FD", "FD 01 07 20 FF 00 FF 02 24 FE"},
        RequestCase{{true, CheckMode::Fcs}, 0x01, 0x05, 0x10, "", "FD 01 05 10 29 F2 FE"}));

TEST(RequestFrame, StuffsAChecksumByteThatIsADelimiter) {
  // Sum of 01 05 F7 is FD: the checksum itself must be escaped.
  EXPECT_EQ(HexBytes(BuildRequestFrame(kAddrSum, 0x01, 0x05, 0xF7, {})), "FD 01 05 F7 FF 02 FE");
}

TEST(Sequence, RunsToTwoHundredFiftyThenWraps) {
  EXPECT_EQ(NextSequence(0), 1);
  EXPECT_EQ(NextSequence(249), 250);
  EXPECT_EQ(NextSequence(250), 0);
}

// The expected code is 0, the status byte of the answer or a Z_ERR_ value; data is what remains
// once framing, stuffing and checksum are gone.
struct AnswerCase {
  const char* name;
  FrameFormat format;
  const char* frame;
  std::uint8_t code;
  const char* data;
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.frame; }

class AnswerFrame : public testing::TestWithParam<AnswerCase> {};

// Every row answers a request with sequence 05 and command 10.
TEST_P(AnswerFrame, IsCheckedInOrder) {
  const auto& c = GetParam();
  const AnswerCheck got = CheckAnswerFrame(c.format, Hex(c.frame), 0x05, 0x10, Z_MAX_ANSWER_DATA);
  // Cast to int because a std::uint8_t would be printed as a character.
  EXPECT_EQ(int(got.code), int(c.code));
  EXPECT_EQ(HexBytes(got.data), c.data);
}

// 00 + 04 + 10 is 14, so check byte 15 hides the wrong sequence 04 and 14 lets it show. After 2A
// the next byte becomes the code and the rest is dropped. The last byte is taken as the end
// whatever it is: 33 44 55 gives 33 44.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnswerFrame,
    testing::Values(
        AnswerCase{"data", kAddrCrc, "FD 00 05 10 12 34 2E 1D FE", 0, "12 34"},
        AnswerCase{"status", kAddrCrc, "FD 00 05 2A 02 8F 2C FE", 2, ""},
        AnswerCase{"stuffed_data", kAddrCrc, "FD 00 05 10 FF 01 42 E8 FE", 0, "FE"},
        AnswerCase{"four_bytes_bare", kBare, "FD 05 10 FE", Z_ERR_FRAME, ""},
        AnswerCase{"five_bytes_bare", kBare, "FD 05 10 33 FE", 0, "33"},
        AnswerCase{"nothing", kBare, "", Z_ERR_TIMEOUT, ""},
        AnswerCase{"sequence_behind", kBare, "FD 04 10 33 FE", Z_ERR_SEQUENCE, ""},
        AnswerCase{"foreign_command", kBare, "FD 05 11 33 FE", Z_ERR_FRAME, ""},
        AnswerCase{"swapped_crc", kAddrCrc, "FD 00 05 10 12 34 1D 2E FE", Z_ERR_CHECKSUM, ""},
        AnswerCase{"checksum_before_sequence", kAddrSum, "FD 00 04 10 15 FE", Z_ERR_CHECKSUM, ""},
        AnswerCase{"sum_right_sequence_wrong", kAddrSum, "FD 00 04 10 14 FE", Z_ERR_SEQUENCE, ""},
        AnswerCase{"address_not_compared", kAddrSum, "FD 07 05 10 1C FE", 0, ""},
        AnswerCase{"status_without_byte", kAddrNone, "FD 00 05 2A FE", Z_ERR_FRAME, ""},
        AnswerCase{"only_sequence", kAddrSum, "FD 00 05 05 FE", Z_ERR_FRAME, ""},
        AnswerCase{"unstuffs_to_nothing", kAddrCrc, "FD FF 00 FF 00 FE", Z_ERR_CHECKSUM, ""},
        AnswerCase{"status_zero", kBare, "FD 05 2A 00 FE", 0, ""},
        AnswerCase{"status_ignores_tail", kBare, "FD 05 2A 03 99 98 FE", 3, ""},
        AnswerCase{"unclosed_tail_is_data", kBare, "FD 05 10 33 44 55", 0, "33 44"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AnswerFrame, DataBeyondTheCapacityIsRefused) {
  for (std::size_t length : {std::size_t{255}, std::size_t{256}, std::size_t{100000}}) {
    Bytes body{0x05, 0x10};
    // The two extra bytes are sequence and command, which do not count towards the capacity. 5A
    // needs no stuffing, so the frame can be put together by hand.
    body.resize(2 + length, 0x5A);
    Bytes frame{kFrameStart};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(kFrameEnd);
    const AnswerCheck got = CheckAnswerFrame(kBare, frame, 0x05, 0x10, 255);
    EXPECT_EQ(int(got.code), length <= 255 ? 0 : int(Z_ERR_FRAME)) << length;
    EXPECT_EQ(got.data.size(), length <= 255 ? length : 0);
  }
}
