// Exchanges through Ostrel232.dll under Wine with the Linux simulator as
// the reader: on COM<n>, which Wine opens through the pseudo-terminal that
// $WINEPREFIX/dosdevices/com<n> links to, and over TCP and UDP to a reader
// in a network namespace of its own (readers.sh). The readers answer as
// scenario.txt says.
#include <gtest/gtest.h>
#include <winsock2.h>
// winsock2.h before windows.h, which would bring the old winsock.h.
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mutex_held_elsewhere.h"
#include "ostrel232.h"

namespace {

// One item of ZORVAN_WINE_READERS ("com=40 reader=10.250.1.2 tcp=... udp=...
// state=Z:\\..."), set by the test's CMake file.
std::string Setting(const std::string& item) {
  const char* all = std::getenv("ZORVAN_WINE_READERS");
  const std::string text = all ? all : "";
  const std::size_t at = (" " + text).find(" " + item + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + item.size() + 1;
  return text.substr(start, text.find(' ', start) - start);
}

int Com() { return std::atoi(Setting("com").c_str()); }

struct Result {
  std::uint8_t code;
  std::vector<std::uint8_t> data;
  long long ms;
};

Result Io(std::uint8_t command) {
  std::array<std::uint8_t, Z_MAX_ANSWER_DATA> answer{};
  std::int32_t length = -1;
  const auto start = std::chrono::steady_clock::now();
  const std::uint8_t code = Z_IO(0x01, command, 0, nullptr, &length, answer.data());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(length, 0);
  return {code,
          std::vector<std::uint8_t>(answer.begin(), answer.begin() + (length > 0 ? length : 0)),
          ms};
}

std::vector<std::uint8_t> LastAnswer() {
  std::vector<std::uint8_t> buffer(4096);
  std::int32_t size = static_cast<std::int32_t>(buffer.size());
  Z_LastAnswer(&size, buffer.data());
  buffer.resize(static_cast<std::size_t>(size));
  return buffer;
}

void UsePort(int com, std::uint32_t waitPortMs = 500) {
  TPortParams port{};
  port.Size = sizeof port;
  port.ComPort = static_cast<std::uint8_t>(com);
  port.BaudRate = 115200;
  port.WaitPortTimeout = waitPortMs;
  port.ReadTotalTimeout = 1000;
  port.ReadNextByteTimeout = 100;
  Z_SetPortParams(&port);
  TProtocolParams protocol{0, {}, cmSum};
  Z_SetProtocolParams(&protocol);
}

void UseNetwork(std::int32_t proto, const char* portItem) {
  UsePort(0);
  TSockAddrIn address{};
  address.Family = 2;
  address.Port = ::htons(static_cast<u_short>(std::atoi(Setting(portItem).c_str())));
  address.Addr = ::inet_addr(Setting("reader").c_str());
  Z_SetIPParams(proto, address);
}

bool NetworkReaders() {
  const std::string state = Setting("state");
  return ::GetFileAttributesA((state + "\\network").c_str()) != INVALID_FILE_ATTRIBUTES;
}

const std::vector<std::uint8_t> kVersion{0x12, 0x34};
const std::vector<std::uint8_t> kStuffed{0xFE, 0xFD, 0xFF};

}  // namespace

TEST(WineSerial, DataStatusStuffedAndSilentAnswers) {
  ASSERT_GT(Com(), 0) << "ZORVAN_WINE_READERS is not set";
  UsePort(Com());
  const Result data = Io(0x10);
  EXPECT_EQ(data.code, Z_OK);
  EXPECT_EQ(data.data, kVersion);
  EXPECT_EQ(Io(0x11).data, kStuffed);
  EXPECT_EQ(Io(0x20).code, Z_NACK2);
  const Result silent = Io(0x40);
  EXPECT_EQ(silent.code, Z_ERR_TIMEOUT);
  EXPECT_GT(silent.ms, 900) << "ReadTotalTimeout is 1000 ms";
  EXPECT_LT(silent.ms, 5000);
  EXPECT_TRUE(LastAnswer().empty());
}

TEST(WineSerial, PortWithoutADeviceCannotBeOpened) {
  UsePort(Com() + 1);
  EXPECT_EQ(Io(0x10).code, Z_ERR_OPEN);
}

// The port lock is the named mutex OstrelCOM<n>: held by another thread
// (a mutex is its owner thread's), the exchange waits WaitPortTimeout and
// gives up; left abandoned by a thread that ended, the exchange reports the
// lock's failure and frees it, so the next one goes through.
TEST(WineSerial, PortLockIsTheNamedMutex) {
  const std::string name = "OstrelCOM" + std::to_string(Com());
  UsePort(Com(), 300);
  testing_support::MutexHeldElsewhere holder(name);
  const Result busy = Io(0x10);
  EXPECT_EQ(busy.code, Z_ERR_PORT_BUSY);
  EXPECT_GE(busy.ms, 290);
  holder.Release();
  EXPECT_EQ(Io(0x10).code, Z_OK) << "free again once given back";

  std::thread quitter([&] { ::CreateMutexA(nullptr, TRUE, name.c_str()); });
  quitter.join();
  EXPECT_EQ(Io(0x10).code, Z_ERR_PORT_LOCK) << "an abandoned lock";
  EXPECT_EQ(Io(0x10).code, Z_OK) << "and it was released";
}

class WineNetwork : public testing::TestWithParam<std::int32_t> {
 protected:
  void SetUp() override {
    if (!NetworkReaders()) GTEST_SKIP() << "no network readers: readers.sh needs root";
    UseNetwork(GetParam(), GetParam() == Z_IP_TCP ? "tcp" : "udp");
  }
};

TEST_P(WineNetwork, DataStatusAndStuffedAnswersBackToBack) {
  for (int round = 0; round < 5; ++round) {
    const Result data = Io(0x10);
    ASSERT_EQ(data.code, Z_OK) << "round " << round;
    EXPECT_EQ(data.data, kVersion);
  }
  EXPECT_EQ(Io(0x11).data, kStuffed);
  EXPECT_EQ(Io(0x20).code, Z_NACK2);
  const Result silent = Io(0x40);
  EXPECT_EQ(silent.code, Z_ERR_TIMEOUT);
  EXPECT_GT(silent.ms, 900);
}

// Nobody serves the port next to the reader's: TCP is refused at connect,
// and UDP learns it from the reader's host at the first read (an ICMP
// refusal that Winsock reports), both with 254 long before the timeout.
TEST_P(WineNetwork, PortNobodyServesEndsAtOnce) {
  TSockAddrIn address{};
  std::int32_t proto = 0;
  Z_GetIPParams(&proto, &address);
  address.Port = ::htons(static_cast<u_short>(::ntohs(address.Port) + 2));
  Z_SetIPParams(proto, address);
  const Result refused = Io(0x10);
  EXPECT_EQ(refused.code, Z_ERR_OPEN);
  EXPECT_LT(refused.ms, 900);
}

INSTANTIATE_TEST_SUITE_P(Links, WineNetwork, testing::Values(Z_IP_TCP, Z_IP_UDP),
                         [](const auto& link) { return link.param == Z_IP_TCP ? "Tcp" : "Udp"; });
