#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fstream>

#include "exchange_driver.h"
#include "hex.h"
#include "library.h"
#include "network_namespace.h"
#include "shipped_transports.h"
#include "simulator.h"
#include "temp_dir.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::HexBytes;
using testing_support::ReaderNamespace;
using testing_support::Simulator;
using testing_support::TempDir;

namespace {

// The client binds the reader's port number on this host, so tests running
// side by side each take their own.
const std::uint16_t kReaderPort = static_cast<std::uint16_t>(20000 + getpid() % 40000);
constexpr char kScenario[] =
    "10 data 12 34\n"
    "11 data FE FD FF\n"
    "20 status NACK2\n";

// A reader in its own network namespace, reached over TCP (1) or UDP (2).
// The namespace is made once for the suite: making one takes a good part
// of a second, and every test starts its own reader in it.
class NetworkLine : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { reader = std::make_unique<ReaderNamespace>(); }
  static void TearDownTestSuite() { reader.reset(); }

  void SetUp() override {
    if (!ns.Available()) GTEST_SKIP() << ns.Why();
    std::ofstream(dir.File("scenario")) << kScenario;
    TPortParams port{sizeof port, 0, {}, 9600, 100, 1500, 100};
    lib->SetPortParams(&port);
    UseRemote(GetParam(), ns.Reader(), kReaderPort);
  }

  std::unique_ptr<Simulator> StartReader(std::vector<std::string> args) {
    args.insert(args.end(), {GetParam() == 1 ? "--tcp" : "--udp", std::to_string(kReaderPort),
                             "--scenario", dir.File("scenario")});
    return std::make_unique<Simulator>(args,
                                       std::vector<std::string>{"ip", "netns", "exec", ns.Name()});
  }

  void UseRemote(std::int32_t proto, const std::string& address, std::uint16_t port) {
    TSockAddrIn remote{};
    remote.Family = AF_INET;
    remote.Port = htons(port);
    inet_pton(AF_INET, address.c_str(), &remote.Addr);
    lib->SetIPParams(proto, remote);
  }

  void UseTimeouts(std::uint32_t total, std::uint32_t nextByte) {
    TPortParams port{sizeof port, 0, {}, 9600, 100, total, nextByte};
    lib->SetPortParams(&port);
    UseRemote(GetParam(), ns.Reader(), kReaderPort);
  }

  testing_support::Outcome Io(std::uint8_t command) { return testing_support::Io(*lib, command); }
  Bytes LastAnswer() { return testing_support::LastAnswer(*lib); }

  static std::unique_ptr<ReaderNamespace> reader;
  const ReaderNamespace& ns = *reader;
  TempDir dir;
  std::unique_ptr<Library> lib =
      std::make_unique<Library>(MakeSerialTransport(), MakeNetworkTransport(), 0x04);
};

std::unique_ptr<ReaderNamespace> NetworkLine::reader;

std::string ProtocolName(const testing::TestParamInfo<int>& info) {
  return info.param == 1 ? "Tcp" : "Udp";
}

}  // namespace

TEST_P(NetworkLine, FrameFollowedByAnotherStartKeepsWaiting) {
  auto sim = StartReader({"--fault", "after=FD0005"});
  UseTimeouts(1500, 150);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_TIMEOUT);
  EXPECT_GE(got.ms, 150) << "the second frame's start holds the wait open";
  EXPECT_EQ(HexBytes(LastAnswer()), "FD 00 05 10 12 34 5B FE FD 00 05");
}

TEST_P(NetworkLine, BytesAfterTheLastFeTakePartInTheChecks) {
  auto sim = StartReader({"--fault", "after=33"});
  EXPECT_EQ(Io(0x10).code, Z_ERR_CHECKSUM);
  EXPECT_EQ(HexBytes(LastAnswer()), "FD 00 05 10 12 34 5B FE 33");
}

TEST_P(NetworkLine, LocalPortIsTheRemotePort) {
  auto sim = StartReader({});
  EXPECT_EQ(Io(0x10).code, Z_OK);
  std::string client;
  ASSERT_TRUE(sim->WaitFor("client", 2000, &client));
  EXPECT_EQ(client, std::string("client ") + (GetParam() == 1 ? "tcp " : "udp ") + ns.Host() + ":" +
                        std::to_string(kReaderPort));
}

TEST_P(NetworkLine, SocketTypeTheSystemRejects) {
  UseRemote(0, ns.Reader(), kReaderPort);
  EXPECT_EQ(Io(0x10).code, Z_ERR_OPEN);
  UseRemote(77, ns.Reader(), kReaderPort);
  EXPECT_EQ(Io(0x10).code, Z_ERR_OPEN);
}

// Linux would take a connect to family 0 and report success; the address
// is refused as a failed connect is, before the request is logged.
TEST_P(NetworkLine, AddressOfAnotherFamilyIsRefusedBeforeTheLog) {
  auto sim = StartReader({});
  TLogParams log{};
  lib->GetLogParams(&log);
  std::strcpy(log.FileName, dir.File("exchange.log").c_str());
  log.Flags = lfRequests | lfAnswers;
  lib->SetLogParams(&log);
  ASSERT_TRUE(lib->EnableLog());
  TSockAddrIn remote{};
  inet_pton(AF_INET, ns.Reader().c_str(), &remote.Addr);
  remote.Port = htons(kReaderPort);
  for (const std::uint16_t family :
       {std::uint16_t{0}, std::uint16_t{AF_INET6}, std::uint16_t{AF_UNIX}}) {
    remote.Family = family;
    lib->SetIPParams(GetParam(), remote);
    EXPECT_EQ(Io(0x10).code, Z_ERR_OPEN) << "family " << family;
  }
  lib->DisableLog();
  EXPECT_EQ(testing_support::ReadFile(dir.File("exchange.log")), "");
  remote.Family = AF_INET;
  lib->SetIPParams(GetParam(), remote);
  EXPECT_EQ(Io(0x10).code, Z_OK) << "the same address as IPv4";
}

TEST_P(NetworkLine, NobodyServingTheReaderPort) {
  const auto got = Io(0x10);
  if (GetParam() == 1) {
    EXPECT_EQ(got.code, Z_ERR_OPEN) << "the connection is refused";
    EXPECT_LT(got.ms, 500);
  } else {
    // A datagram to a port nobody serves is refused by the reader's host,
    // unless that host holds back its ICMP answers; then the wait runs out.
    EXPECT_TRUE(got.code == Z_ERR_OPEN || got.code == Z_ERR_TIMEOUT) << int(got.code);
  }
}

TEST_P(NetworkLine, PeerClosingEarlyEndsByTimeout) {
  auto sim = StartReader({"--fault", "hangup"});
  UseTimeouts(400, 100);
  const auto got = Io(0x10);
  EXPECT_EQ(got.code, Z_ERR_TIMEOUT);
  EXPECT_GE(got.ms, 400);
  EXPECT_LT(got.ms, 1500);
}

TEST_P(NetworkLine, ThousandBackToBackExchanges) {
  auto sim = StartReader({"--quiet"});
  int answered = 0;
  for (int i = 0; i < 1000; ++i) answered += Io(0x10).code == Z_OK;
  EXPECT_EQ(answered, 1000);
}

INSTANTIATE_TEST_SUITE_P(Protocols, NetworkLine, testing::Values(1, 2), ProtocolName);

namespace {

// A port of this host that nobody serves: one the system just gave out and
// took back.
std::uint16_t UnservedLocalPort(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  ::close(fd);
  return ntohs(a.sin_port);
}

class UnservedPortOfThisHost : public testing::TestWithParam<int> {};

}  // namespace

// Bound to the reader's port number, the socket would meet itself there (a
// stream connected to itself, a datagram heard by its sender) and wait out
// the timeout for an "answer" that is its own request.
TEST_P(UnservedPortOfThisHost, EndsAtOnceAsNobodyServesIt) {
  const int type = GetParam();
  Library lib(MakeSerialTransport(), MakeNetworkTransport(), 0x04);
  TPortParams port{sizeof port, 0, {}, 9600, 100, 3000, 100};
  lib.SetPortParams(&port);
  TSockAddrIn remote{};
  remote.Family = AF_INET;
  remote.Port = htons(UnservedLocalPort(type == 1 ? SOCK_STREAM : SOCK_DGRAM));
  inet_pton(AF_INET, "127.0.0.1", &remote.Addr);
  lib.SetIPParams(type, remote);
  const auto got = testing_support::Io(lib, 0x10);
  EXPECT_EQ(got.code, Z_ERR_OPEN);
  EXPECT_LT(got.ms, 1000);
}

INSTANTIATE_TEST_SUITE_P(Protocols, UnservedPortOfThisHost, testing::Values(1, 2), ProtocolName);
