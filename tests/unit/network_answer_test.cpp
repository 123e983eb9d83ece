/*
 * Covers the two parts that decide when a network answer is in: the collector, which finds a frame
 * in bytes arriving in arbitrary pieces, and the timer, which says when to stop waiting. The
 * collector goes by the latest start it has seen, so an echo or an older frame gives way to what
 * follows. Neither touches a socket or a clock; bytes and tick values are passed in.
 */
#include "network_answer.h"

#include <gtest/gtest.h>

#include "answer_timer.h"
#include "hex.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::HexBytes;

// The pieces are appended one by one, as separate reads would deliver them; frame is empty where
// no complete answer is expected.
struct SearchCase {
  const char* name;
  bool addressByte;
  std::vector<const char*> pieces;
  bool complete;
  const char* frame;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class NetworkAnswerSearch : public testing::TestWithParam<SearchCase> {};

// Each case with a new collector and with one kept from an exchange before
// that ended overlong in the other address mode, as a transport keeps it.
TEST_P(NetworkAnswerSearch, TakesTheLastStartAndTheLastEnd) {
  const auto& c = GetParam();
  NetworkAnswer fresh(c.addressByte);
  // Started in the opposite mode and driven to overlong, so that Reset has both the mode and the
  // leftover state to replace.
  NetworkAnswer kept(!c.addressByte);
  kept.Append(Hex(c.addressByte ? "FD 05 10" : "FD 00 05 10"));
  kept.Append(Bytes(3 * kReceiveWindow, 0x22));
  kept.Append(Hex("FE"));
  ASSERT_TRUE(kept.Overlong());
  kept.Reset(c.addressByte);
  for (NetworkAnswer* answer : {&fresh, &kept}) {
    SCOPED_TRACE(answer == &fresh ? "new" : "kept");
    EXPECT_FALSE(answer->Started());
    for (const char* piece : c.pieces) answer->Append(Hex(piece));
    EXPECT_EQ(answer->Complete(), c.complete);
    EXPECT_EQ(HexBytes(answer->Frame()), c.frame);
  }
}

// With an address byte a start is FD 00, which is why the echo FD 01 is passed over and a lone FD
// at the end has to wait for the next piece. Without one, any FD starts a frame.
INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkAnswerSearch,
    testing::Values(
        SearchCase{"two_pieces", true, {"FD 00 05", "10 2E 1D FE"}, true, "FD 00 05 10 2E 1D FE"},
        SearchCase{"fd_last_is_no_start_yet", true, {"01 FE FD"}, false, ""},
        SearchCase{"fd_then_zero_in_next_piece", true, {"FD", "00 05 FE"}, true, "FD 00 05 FE"},
        SearchCase{
            "complete_then_another_start", true, {"FD 00 05 10 2E 1D FE FD 00 05"}, false, ""},
        SearchCase{"second_frame_closes",
                   true,
                   {"FD 00 05 10 2E 1D FE FD 00 05", "10 FE"},
                   true,
                   "FD 00 05 10 FE"},
        SearchCase{
            "trailing_bytes_stay", true, {"FD 00 05 10 FE 33 44"}, true, "FD 00 05 10 FE 33 44"},
        SearchCase{"echo_then_answer",
                   true,
                   {"FD 01 05 10 F8 CB FE FD 00 05 10 2E 1D FE"},
                   true,
                   "FD 00 05 10 2E 1D FE"},
        SearchCase{"any_fd_without_address",
                   false,
                   {"FD 05 10 15 FE FD 05 10 33 48 FE"},
                   true,
                   "FD 05 10 33 48 FE"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NetworkAnswer, FloodKeepsWithinTheWindowAndLongFramesAreOverlong) {
  NetworkAnswer noise(true);
  // 40 pieces of 16 KiB are 640 KiB without a start, of which at most the window may be kept.
  for (int i = 0; i < 40; ++i) noise.Append(Bytes(16 * 1024, 0x11));
  EXPECT_LE(noise.Received().size(), kReceiveWindow);
  EXPECT_FALSE(noise.Started());

  // The closing FE arrives, yet a frame that outgrew the window is reported as overlong and not
  // handed out cut short.
  NetworkAnswer big(true);
  big.Append(Hex("FD 00 05 10"));
  big.Append(Bytes(3 * kReceiveWindow, 0x22));
  big.Append(Hex("FE"));
  EXPECT_TRUE(big.Overlong());
  EXPECT_TRUE(big.Frame().empty());
}

TEST(AnswerTimer, TimeoutsAreStrictAndSurviveTheCounterWrapping) {
  // The last two values are the limits: 100 ms until the first byte, asked with false, and 20 ms
  // between bytes, asked with true.
  TPortParams port{sizeof port, 1, {}, 9600, 0, 100, 20};
  AnswerTimer timer(port, 1000);
  timer.Tick(1100);
  EXPECT_FALSE(timer.Expired(false)) << "100 ms is not more than 100";
  // At exactly the limit one more millisecond is needed, since only 101 is more than 100.
  EXPECT_EQ(timer.WaitMs(false), 1);
  timer.Tick(1101);
  EXPECT_TRUE(timer.Expired(false));

  AnswerTimer wrapped(port, 0xFFFFFFF0u);
  wrapped.Tick(0x00000005u);
  EXPECT_FALSE(wrapped.Expired(false)) << "after the wrap the wait starts again from now";
  // Takes no time of its own: the gap between bytes is counted from the last Tick, here 5, so 25
  // is still in time and 26 is too late.
  wrapped.BytesArrived();
  wrapped.Tick(0x00000005u + 20);
  EXPECT_FALSE(wrapped.Expired(true));
  EXPECT_EQ(wrapped.WaitMs(true), 1);
  wrapped.Tick(0x00000005u + 21);
  EXPECT_TRUE(wrapped.Expired(true));
}
