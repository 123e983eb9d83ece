// Every checksum, with and without the address byte, over the serial line,
// TCP and UDP: data and status answers, and an answer whose data must be
// stuffed, from a reader set up alike.
#include <gtest/gtest.h>

#include <tuple>

#include "hex.h"
#include "reader_on_link.h"

using testing_support::HexBytes;
using testing_support::Link;

namespace {

// FD opens a frame and FE ends it, so the answer to 11 carries both marks as plain data and comes
// back whole only if stuffing is undone.
constexpr char kScenario[] =
    "10 data 12 34\n"
    "11 data FE FD FF\n"
    "20 status NACK2\n";

// check is the simulator's word for the checksum and mode the library's constant for it; the two
// must agree, or the two ends would check frames differently.
struct ModeCase {
  const char* check;
  std::uint32_t mode;
  bool addressByte;
};

using LinkAndMode = std::tuple<Link, ModeCase>;

class LinkModes : public testing::TestWithParam<LinkAndMode>, public testing_support::ReaderOnLink {
 protected:
  void SetUp() override {
    if (const auto why = PrepareLink(std::get<Link>(GetParam()))) GTEST_SKIP() << *why;
  }
  // Runs once after the suite's last test, not between cases.
  static void TearDownTestSuite() { DropNamespace(); }
};

// The suffix keeps names unique, as gtest requires: crc16 appears twice per link, ending in _crc16
// and _crc16_without_address.
std::string CaseName(const testing::TestParamInfo<LinkAndMode>& info) {
  const auto& [link, mode] = info.param;
  return std::string(testing_support::LinkName(link)) + "_" + mode.check +
         (mode.addressByte ? "" : "_without_address");
}

}  // namespace

TEST_P(LinkModes, DataStatusAndStuffedAnswers) {
  const ModeCase& c = std::get<ModeCase>(GetParam());
  std::vector<std::string> args{"--check", c.check};
  // The reader expects the address byte unless told otherwise, so only its absence needs an
  // argument.
  if (!c.addressByte) args.push_back("--no-address");
  auto sim = StartReader(kScenario, args);
  UseProtocol(c.addressByte, c.mode);

  const auto data = Io(0x10);
  EXPECT_EQ(data.code, Z_OK);
  EXPECT_EQ(HexBytes(data.data), "12 34");
  const auto stuffed = Io(0x11);
  EXPECT_EQ(stuffed.code, Z_OK);
  EXPECT_EQ(HexBytes(stuffed.data), "FE FD FF");
  // A status answer comes back as the result code itself, with no data.
  const auto status = Io(0x20);
  EXPECT_EQ(status.code, Z_NACK2);
  EXPECT_TRUE(status.data.empty());
}

// Three links by eight modes make 24 tests.
INSTANTIATE_TEST_SUITE_P(
    EveryMode, LinkModes,
    testing::Combine(testing::Values(Link::Serial, Link::Tcp, Link::Udp),
                     testing::Values(ModeCase{"none", cmNone, true}, ModeCase{"sum", cmSum, true},
                                     ModeCase{"crc16", cmCrc16, true}, ModeCase{"fcs", cmFcs, true},
                                     ModeCase{"none", cmNone, false}, ModeCase{"sum", cmSum, false},
                                     ModeCase{"crc16", cmCrc16, false},
                                     ModeCase{"fcs", cmFcs, false})),
    CaseName);
