/*
 * Drives the Library through its public calls while scripted transports stand in for the serial
 * port and the network. A transport's Push queues the outcome of a coming exchange, and the
 * request frames it was given collect in the fixture's vectors. Settings, the chosen transport and
 * the sequence number live in the Library and carry over from call to call, so the order of calls
 * within a test matters: each pushed answer has to carry the sequence number its exchange will
 * use.
 */
#include "library.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

#include "hex.h"
#include "scripted_transport.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::HexBytes;
using testing_support::ScriptedTransport;

namespace {

// A library whose serial and network transports are scripted; the sequence
// number after the first advance is 05, as in the worked frames.
class LibraryTest : public testing::Test {
 protected:
  // The Library owns the transports; the raw pointers are kept only to push outcomes and are valid
  // as long as lib is.
  LibraryTest() {
    auto serial = std::make_unique<ScriptedTransport>(&serialRequests);
    auto network = std::make_unique<ScriptedTransport>(&networkRequests);
    serial_ = serial.get();
    network_ = network.get();
    lib = std::make_unique<Library>(std::move(serial), std::move(network), 0x04);
  }

  void UsePort(std::uint8_t port) {
    TPortParams p{};
    // The size decides which fields are taken over, so it has to be set for ComPort to count. The
    // call also selects the serial transport.
    p.Size = sizeof p;
    p.ComPort = port;
    lib->SetPortParams(&p);
  }

  void UseProtocol(std::uint8_t disableAddress, std::uint32_t checkMode) {
    TProtocolParams p{disableAddress, {}, checkMode};
    lib->SetProtocolParams(&p);
  }

  std::uint8_t Io(std::uint8_t command, const Bytes& params = {}) {
    // The fill makes any write into the answer buffer visible: a byte still EE was left alone.
    answer.fill(0xEE);
    return lib->IO(0x01, command, static_cast<std::int32_t>(params.size()), params.data(),
                   &answerLen, answer.data());
  }

  std::string LastRequestHex() {
    std::array<std::uint8_t, 512> buf{};
    // Goes in as the capacity and comes back as the frame's length, which exceeds the capacity if
    // the buffer is too small. The array must therefore stay larger than any request read back
    // here.
    std::int32_t size = buf.size();
    lib->LastRequest(&size, buf.data());
    return HexBytes(Bytes(buf.begin(), buf.begin() + size));
  }

  // Declared before lib so that they are destroyed after it: the transports inside hold pointers
  // to these vectors.
  std::vector<Bytes> serialRequests, networkRequests;
  ScriptedTransport* serial_;
  ScriptedTransport* network_;
  std::unique_ptr<Library> lib;
  // Starts at -1 so that a 0 must have been written by the call.
  std::int32_t answerLen = -1;
  std::array<std::uint8_t, 300> answer{};
};

}  // namespace

TEST_F(LibraryTest, DefaultsAtLoad) {
  TPortParams port;
  // Filling with AA first and comparing the whole record proves that the getter writes each byte,
  // fillers included.
  std::memset(&port, 0xAA, sizeof port);
  lib->GetPortParams(&port);
  TPortParams zeroPort{};
  zeroPort.Size = 24;
  EXPECT_EQ(std::memcmp(&port, &zeroPort, sizeof port), 0);

  std::int32_t proto = -1;
  TSockAddrIn addr;
  std::memset(&addr, 0xAA, sizeof addr);
  lib->GetIPParams(&proto, &addr);
  EXPECT_EQ(proto, 0);
  const TSockAddrIn zeroAddr{};
  EXPECT_EQ(std::memcmp(&addr, &zeroAddr, sizeof addr), 0);

  TLogParams log;
  std::memset(&log, 0xAA, sizeof log);
  lib->GetLogParams(&log);
  TLogParams expected{};
  expected.Size = 376;
  std::strcpy(expected.FileName, "Ostrel232.log");
  std::strcpy(expected.DateFormat, "dd/mm/yyyy hh:nn:ss\".\"zzz ");
  std::strcpy(expected.ReqMark, "> ");
  std::strcpy(expected.AnswMark, "< ");
  EXPECT_EQ(std::strlen(expected.DateFormat), 26u);
  EXPECT_EQ(std::memcmp(&log, &expected, sizeof log), 0);

  TProtocolParams prot{0x77, {0xAA, 0xBB, 0xCC}, 9};
  lib->GetProtocolParams(&prot);
  EXPECT_EQ(prot.DisableAddress, 0);
  EXPECT_EQ(prot.CheckMode, 1u);
  EXPECT_EQ(prot.Filler[0], 0xAA) << "the filler is left as it was";

  // With neither a port nor an address set, the exchange is refused before a request is built, so
  // nothing is sent or kept as the last request.
  EXPECT_EQ(Io(0x10), Z_ERR_NOT_SET);
  EXPECT_EQ(answerLen, 0);
  EXPECT_EQ(LastRequestHex(), "");
  EXPECT_TRUE(serialRequests.empty());
  UsePort(1);
  Io(0x10);
  // Index 2 is the sequence, after FD and the address. The start value 04 gives 05; had the
  // refused call counted, it would be 06.
  EXPECT_EQ(serialRequests.at(0).at(2), 0x05)
      << "the refused exchange did not advance the sequence";
}

TEST_F(LibraryTest, PortSizeRuleCopiesOnlyTheFieldsGiven) {
  TPortParams full{24, 3, {1, 2, 3}, 9600, 100, 1500, 50};
  lib->SetPortParams(&full);

  // Eight bytes cover Size (4), ComPort (1) and Filler (3), so BaudRate and the fields after it
  // keep their earlier values.
  TPortParams partial{8, 7, {9, 9, 9}, 1, 2, 3, 4};
  lib->SetPortParams(&partial);
  TPortParams got{};
  lib->GetPortParams(&got);
  EXPECT_EQ(got.Size, 24u);
  EXPECT_EQ(got.ComPort, 7);
  EXPECT_EQ(got.Filler[0], 9);
  EXPECT_EQ(got.BaudRate, 9600u);
  EXPECT_EQ(got.ReadNextByteTimeout, 50u);

  TPortParams none{0, 99, {}, 1, 1, 1, 1};
  // Selecting the network first makes the last check meaningful: only the call with Size 0 can
  // have switched back to serial.
  lib->SetIPParams(Z_IP_TCP, TSockAddrIn{2, 0, 0x0100007F, {}});
  lib->SetPortParams(&none);
  lib->GetPortParams(&got);
  EXPECT_EQ(got.ComPort, 7) << "Size 0 changes no field";
  Io(0x10);
  EXPECT_EQ(serialRequests.size(), 1u) << "Size 0 still selects the serial port";
}

TEST_F(LibraryTest, LogSizeRuleCutsAnOversizedRecord) {
  // The record and the bytes after it make up the announced size, 376 + 624 = 1000, so a reader
  // that trusted Size would stay inside this object but overrun its own copy.
  struct {
    TLogParams params;
    std::uint8_t beyond[624];
  } big{};
  big.params.Size = 1000;
  std::strcpy(big.params.FileName, "other.log");
  big.params.WrapLimit = 20;
  std::memset(big.beyond, 0x55, sizeof big.beyond);
  lib->SetLogParams(&big.params);
  TLogParams got{};
  lib->GetLogParams(&got);
  EXPECT_EQ(got.Size, 376u);
  EXPECT_STREQ(got.FileName, "other.log");
  EXPECT_EQ(got.WrapLimit, 20);
}

TEST_F(LibraryTest, ProtocolCheckModeAboveThreeIsIgnored) {
  // The fields are judged one by one: mode 7 is dropped and the default 1 stays, while
  // DisableAddress from the same call is taken.
  UseProtocol(1, 7);
  TProtocolParams got{};
  lib->GetProtocolParams(&got);
  EXPECT_EQ(got.DisableAddress, 1);
  EXPECT_EQ(got.CheckMode, 1u);
  UseProtocol(0, 3);
  lib->GetProtocolParams(&got);
  EXPECT_EQ(got.CheckMode, 3u);
}

TEST_F(LibraryTest, TheLastSetterChoosesTheTransport) {
  UsePort(1);
  lib->SetIPParams(Z_IP_UDP, TSockAddrIn{2, 0x8913, 0x0100007F, {}});
  Io(0x10);
  UsePort(1);
  Io(0x10);
  EXPECT_EQ(networkRequests.size(), 1u);
  EXPECT_EQ(serialRequests.size(), 1u);

  // The serial port is still set here, so the error also shows that there is no falling back to
  // it.
  lib->SetIPParams(Z_IP_UDP, TSockAddrIn{2, 0x8913, 0, {}});
  EXPECT_EQ(Io(0x10), Z_ERR_NOT_SET) << "address 0.0.0.0 is no address";
}

TEST_F(LibraryTest, WorkedExchangesEndToEnd) {
  UsePort(1);
  UseProtocol(0, cmCrc16);
  serial_->Push({Z_OK, Hex("FD 00 05 10 12 34 2E 1D FE")});
  EXPECT_EQ(Io(0x10), Z_OK);
  EXPECT_EQ(LastRequestHex(), "FD 01 05 10 F8 CB FE");
  ASSERT_EQ(answerLen, 2);
  EXPECT_EQ(answer[0], 0x12);
  EXPECT_EQ(answer[1], 0x34);
  EXPECT_EQ(answer[2], 0xEE) << "nothing written beyond the data";

  // A request and an answer share one layout, so the builder can make the answer: address 00,
  // sequence 06 for the second exchange, the status mark as command and 02 as the status.
  serial_->Push(
      {Z_OK, BuildRequestFrame({true, CheckMode::Crc16}, 0x00, 0x06, Z_STATUS_MARK, Hex("02"))});
  const std::uint8_t status = Io(0x10);
  EXPECT_EQ(status, Z_NACK2);
  EXPECT_EQ(answerLen, 0);
  EXPECT_EQ(answer[0], 0xEE);
}

TEST_F(LibraryTest, TransportFailuresPassThroughAndKeepTheRequest) {
  UsePort(1);
  serial_->Push({Z_ERR_PORT_BUSY, {}});
  EXPECT_EQ(Io(0x10), Z_ERR_PORT_BUSY);
  EXPECT_EQ(answerLen, 0);
  EXPECT_EQ(answer[0], 0xEE);
  // The default check mode is the sum: 01 + 05 + 10 is 16.
  EXPECT_EQ(LastRequestHex(), "FD 01 05 10 16 FE");
}

TEST_F(LibraryTest, SequenceWrapsAfterTwoHundredFifty) {
  UsePort(1);
  UseProtocol(1, cmNone);
  std::set<int> seen;
  // Counting from 04, 253 exchanges run through 5 to 250 (246 values) and then 0 to 6. That makes
  // 251 different numbers, with 5 and 6 seen twice.
  for (int i = 0; i < 253; ++i) {
    Io(0x10);
    seen.insert(serialRequests.back().at(1));
  }
  EXPECT_EQ(seen.size(), 251u);
  EXPECT_EQ(*seen.rbegin(), 250);
  // The initial value was 04: the 246th exchange carries 250, the next 0.
  EXPECT_EQ(serialRequests.at(245).at(1), 250);
  EXPECT_EQ(serialRequests.at(246).at(1), 0);
}

TEST_F(LibraryTest, NonPositiveCountReadsNoParameters) {
  UsePort(1);
  UseProtocol(1, cmNone);
  for (std::int32_t count : {0, -1, -100000}) {
    // The null pointer must not be read for a count of zero or below.
    lib->IO(0x01, 0x10, count, nullptr, &answerLen, answer.data());
    // Only lengths are compared, because the sequence number differs in each round.
    EXPECT_EQ(HexBytes(serialRequests.back()).size(), std::string("FD 05 10 FE").size());
  }
}

TEST_F(LibraryTest, OverlongAnswerWritesNothing) {
  UsePort(1);
  UseProtocol(1, cmNone);
  Bytes frame = Hex("FD 05 10");
  // One data byte more than the 255 an answer may carry.
  frame.resize(frame.size() + 256, 0x11);
  frame.push_back(0xFE);
  serial_->Push({Z_OK, frame});
  EXPECT_EQ(Io(0x10), Z_ERR_FRAME);
  EXPECT_EQ(answerLen, 0);
  EXPECT_EQ(answer[0], 0xEE);
}

TEST_F(LibraryTest, LastFramesFollowTheBufferRule) {
  UsePort(1);
  UseProtocol(1, cmNone);
  std::int32_t size = 16;
  std::array<std::uint8_t, 80> buf{};
  lib->LastAnswer(&size, buf.data());
  EXPECT_EQ(size, 0) << "no answer before the first exchange";

  // FD, sequence, command, 66 parameters, FE: a frame of 70 bytes.
  serial_->Push({Z_OK, Hex("FD 05 10 FE")});
  Io(0x20, Bytes(66, 0x30));
  buf.fill(0xEE);
  size = 64;
  // Too small a size still comes back as the length needed, 70, so a caller can try again with a
  // buffer that fits.
  lib->LastRequest(&size, buf.data());
  EXPECT_EQ(size, 70);
  EXPECT_EQ(buf[0], 0xEE) << "too small a buffer receives nothing";
  size = 70;
  lib->LastRequest(&size, buf.data());
  EXPECT_EQ(size, 70);
  EXPECT_EQ(buf[0], 0xFD);
  EXPECT_EQ(buf[69], 0xFE);

  // The kept answer is the frame as received, although it names command 10 and the request sent
  // 20.
  size = 4;
  lib->LastAnswer(&size, buf.data());
  EXPECT_EQ(size, 4);
  EXPECT_EQ(HexBytes(Bytes(buf.begin(), buf.begin() + 4)), "FD 05 10 FE");
}

// The first exchange advances before sending, so a start of 249 sends 250 and stays in range. The
// set is sorted, so its ends are the lowest and highest values drawn.
TEST(InitialSequence, CoversZeroToTwoHundredFortyNineOnly) {
  std::set<int> seen;
  for (std::uint64_t seed = 0; seed < 20000; ++seed) seen.insert(DrawInitialSequence(seed));
  EXPECT_EQ(seen.size(), 250u);
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 249);
}
