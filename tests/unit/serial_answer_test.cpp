/*
 * Feeds received bytes one at a time to a SerialAnswer and checks where it finds the answer's
 * frame. Take gives true when the scan is over, and the results are read after that. One table of
 * rows drives two tests, on a new collector and on a restarted one, so both must scan alike. The
 * remaining tests cover when a frame counts as started and how kReceiveWindow bounds noise and
 * frames.
 */
#include "serial_answer.h"

#include <gtest/gtest.h>

#include "hex.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::HexBytes;

struct ScanCase {
  const char* name;
  bool addressByte;
  const char* received;
  bool complete;
  // Empty when no frame completes; FrameStart() must then equal the size of what was received.
  const char* frame;
  std::size_t kept;  // bytes taken before the scan stopped
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.received; }

class SerialAnswerScan : public testing::TestWithParam<ScanCase> {
 protected:
  static void ScanAndCheck(SerialAnswer& answer, const ScanCase& c) {
    for (std::uint8_t b : Hex(c.received)) {
      // Bytes after the end of the frame are not offered: in every_fd_restarts_without_address the
      // final 99 stays out and kept is 7.
      if (answer.Take(b)) break;
    }
    EXPECT_EQ(answer.Complete(), c.complete);
    EXPECT_EQ(HexBytes(answer.Frame()), c.frame);
    EXPECT_EQ(answer.Received().size(), c.kept);
    // The transports hand on the frame as the tail of what was received.
    EXPECT_EQ(HexBytes(ByteView(answer.Received()).subspan(answer.FrameStart())), c.frame);
  }
};

TEST_P(SerialAnswerScan, FindsTheFrameStart) {
  SerialAnswer answer(GetParam().addressByte);
  ScanAndCheck(answer, GetParam());
}

// One collector serves exchange after exchange: whatever the one before
// left (a frame begun, one complete, the other address mode), a restarted
// collector scans as a new one.
TEST_P(SerialAnswerScan, RestartedAfterAnotherExchangeScansAsANewOne) {
  // The last of these ends in a bare FD. Were it remembered over Restart, the 00 at the head of
  // the leading_zero_is_no_start row would open a frame.
  for (const char* before : {"FD 00 05 10", "FD 00 05 10 2E 1D FE", "FD 05 FD"}) {
    SerialAnswer answer(!GetParam().addressByte);
    for (std::uint8_t b : Hex(before)) answer.Take(b);
    answer.Restart(GetParam().addressByte);
    ScanAndCheck(answer, GetParam());
  }
}

// With the address byte on, only FD followed by 00 opens a frame: in echo_then_answer the echo's
// FD 01 is passed over and the frame begins at offset 7. A later FD drops the frame begun before
// it, even if no 00 follows.
INSTANTIATE_TEST_SUITE_P(
    Rows, SerialAnswerScan,
    testing::Values(ScanCase{"echo_then_answer", true, "FD 01 05 10 F8 CB FE FD 00 05 10 2E 1D FE",
                             true, "FD 00 05 10 2E 1D FE", 14},
                    ScanCase{"echo_ends_the_wait_without_address", false,
                             "FD 05 10 15 FE FD 05 10 33 48 FE", true, "FD 05 10 15 FE", 5},
                    ScanCase{"second_fd_abandons_the_first", true, "FD 00 05 FD 00 05 10 2E 1D FE",
                             true, "FD 00 05 10 2E 1D FE", 10},
                    ScanCase{"fd_inside_a_frame_leaves_no_start", true, "FD 00 05 FD 12 FE", false,
                             "", 6},
                    ScanCase{"leading_zero_is_no_start", true, "00 05 10 FE", false, "", 4},
                    ScanCase{"noise_is_no_start", true, "01 02 FE 03", false, "", 4},
                    ScanCase{"every_fd_restarts_without_address", false, "FD 01 FD 05 10 33 FE 99",
                             true, "FD 05 10 33 FE", 7}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SerialAnswer, StartedOnlyOnceAFrameOpens) {
  SerialAnswer answer(true);
  answer.Take(0xFD);
  EXPECT_FALSE(answer.Started());
  answer.Take(0x00);
  EXPECT_TRUE(answer.Started());
}

TEST(SerialAnswer, EndlessNoiseKeepsWithinTheWindow) {
  SerialAnswer answer(true);
  for (std::size_t i = 0; i < 10 * kReceiveWindow; ++i) {
    // The remainder runs from 00 to FC, so neither FD nor FE comes up.
    answer.Take(static_cast<std::uint8_t>(i % 0xFD));
  }
  EXPECT_LE(answer.Received().size(), kReceiveWindow);
  EXPECT_FALSE(answer.Started());
}

TEST(SerialAnswer, FrameOutgrowingTheWindowIsOverlong) {
  SerialAnswer answer(true);
  answer.Take(0xFD);
  answer.Take(0x00);
  for (std::size_t i = 0; i < 2 * kReceiveWindow; ++i) answer.Take(0x11);
  EXPECT_TRUE(answer.Started());
  // The end byte still ends the scan, but the frame is reported as overlong and empty, not cut
  // short.
  EXPECT_TRUE(answer.Take(0xFE));
  EXPECT_TRUE(answer.Overlong());
  EXPECT_TRUE(answer.Frame().empty());

  SerialAnswer fresh(true);
  for (std::size_t i = 0; i < 2 * kReceiveWindow; ++i) fresh.Take(0x11);
  for (std::uint8_t b : Hex("FD 00 05 10 FE")) fresh.Take(b);
  EXPECT_FALSE(fresh.Overlong()) << "a frame after long noise is whole";
  EXPECT_EQ(HexBytes(fresh.Frame()), "FD 00 05 10 FE");
}
