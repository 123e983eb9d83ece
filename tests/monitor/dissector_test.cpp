// The Wireshark dissector under tshark: a capture written as the monitor
// writes it, with frames in every checksum and address mode, and a TCP
// capture of a network reader, read back field by field.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "checksum.h"
#include "frame.h"
#include "pcapng_writer.h"
#include "stuffing.h"
#include "temp_dir.h"
#include "tool_process.h"

namespace {

using ostrel::Bytes;
using ostrel::CheckMode;
using zmon::Side;

// One packet and the fields tshark must show for it, as its -T fields
// prints them: direction, kind, address, sequence, command, status, data,
// checksum status, result, request in.
struct Packet {
  Side side;
  Bytes wire;
  std::string fields;
};

Bytes AnswerFrame(const ostrel::FrameFormat& f, std::uint8_t seq, std::uint8_t mark, Bytes data,
                  bool broken = false) {
  Bytes body;
  if (f.addressByte) body.push_back(0x00);
  body.push_back(seq);
  body.push_back(mark);
  for (std::uint8_t b : data) body.push_back(b);
  ostrel::AppendChecksum(body, f.checkMode);
  if (broken) body.back() = static_cast<std::uint8_t>(body.back() ^ 0x01);
  return ostrel::WrapFrame(body);
}

// Three exchanges in one mode, the first packet numbered first: data with
// bytes that are stuffed both ways, a status, and a broken answer (a bad
// checksum, or without a checksum a wrong sequence).
std::vector<Packet> Exchanges(const ostrel::FrameFormat& f, int first) {
  const bool summed = f.checkMode != CheckMode::None;
  const std::string a = f.addressByte ? "0x01" : "";
  const std::string r = f.addressByte ? "0x00" : "";
  const std::string good = summed ? "good" : "";
  auto n = [first](int k) { return std::to_string(first + k); };
  return {
      {Side::Host, ostrel::BuildRequestFrame(f, 0x01, 0x05, 0x20, Bytes{0xFF, 0xFD}),
       "host,request," + a + ",0x05,0x20,,ff fd," + good + ",,"},
      {Side::Reader, AnswerFrame(f, 0x05, 0x20, {0xFE, 0x12}),
       "reader,answer," + r + ",0x05,0x20,,fe 12," + good + ",0x00," + n(0)},
      {Side::Host, ostrel::BuildRequestFrame(f, 0x01, 0x06, 0x10, Bytes{}),
       "host,request," + a + ",0x06,0x10,,," + good + ",,"},
      {Side::Reader, AnswerFrame(f, 0x06, 0x2A, {0x02}),
       "reader,answer," + r + ",0x06,,0x02,," + good + ",0x02," + n(2)},
      {Side::Host, ostrel::BuildRequestFrame(f, 0x01, 0x07, 0x10, Bytes{}),
       "host,request," + a + ",0x07,0x10,,," + good + ",,"},
      summed ? Packet{Side::Reader, AnswerFrame(f, 0x07, 0x10, {}, true),
                      "reader,answer," + r + ",0x07,0x10,,,bad,0xf8," + n(4)}
             : Packet{Side::Reader, AnswerFrame(f, 0x06, 0x10, {0x33}),
                      "reader,answer," + r + ",0x06,0x10,,33,,0xf7," + n(4)},
  };
}

const char* const kFields[] = {
    "zorvan.direction", "zorvan.kind",      "zorvan.address", "zorvan.sequence",
    "zorvan.command",   "zorvan.status",    "zorvan.data",    "zorvan.checksum.status",
    "zorvan.result",    "zorvan.request_in"};

std::vector<std::string> Tshark(const std::string& capture, std::vector<std::string> options,
                                std::vector<std::string> fields = {std::begin(kFields),
                                                                   std::end(kFields)}) {
  std::vector<std::string> args{"-r", capture,  "-X", std::string("lua_script:") + ZORVAN_DISSECTOR,
                                "-T", "fields", "-E", "separator=,"};
  for (const std::string& field : fields) args.insert(args.end(), {"-e", field});
  args.insert(args.end(), options.begin(), options.end());
  const auto result = testing_support::RunProcess(TSHARK_PATH, args);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("Lua"), std::string::npos) << result.err;
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Dissector : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TSHARK_PATH).empty()) GTEST_SKIP() << "tshark is not installed (scripts/setup)";
    setenv("HOME", dir.Path().c_str(), 1);  // no preferences of the user's
  }
  testing_support::TempDir dir;
};

TEST_F(Dissector, EveryModeOfTheMonitorsCaptureReadsFieldByField) {
  std::vector<Packet> all;
  {
    std::ofstream file(dir.File("modes.pcapng"), std::ios::binary);
    zmon::PcapngWriter writer(file);
    std::uint64_t us = 1'700'000'000'000'000;
    for (bool address : {true, false}) {
      for (CheckMode mode : {CheckMode::None, CheckMode::Sum, CheckMode::Crc16, CheckMode::Fcs}) {
        const ostrel::FrameFormat f{address, mode};
        for (Packet& p : Exchanges(f, static_cast<int>(all.size()) + 1)) {
          writer.Write(p.side, us += 1500, p.wire,
                       zmon::ModeComment(static_cast<std::uint32_t>(mode), address));
          all.push_back(std::move(p));
        }
      }
    }
  }
  const auto lines = Tshark(dir.File("modes.pcapng"), {});
  ASSERT_EQ(lines.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(lines[i], all[i].fields) << "packet " << i + 1;
}

TEST_F(Dissector, WithoutTheModeInTheCaptureTheChecksumIsTheOneThatFits) {
  const ostrel::FrameFormat f{true, CheckMode::Crc16};
  const auto packets = Exchanges(f, 1);
  {
    std::ofstream file(dir.File("bare.pcapng"), std::ios::binary);
    zmon::PcapngWriter writer(file);
    std::uint64_t us = 1'700'000'000'000'000;
    for (const Packet& p : packets) writer.Write(p.side, us += 1000, p.wire, "");
  }
  const auto lines = Tshark(dir.File("bare.pcapng"), {});
  ASSERT_EQ(lines.size(), packets.size());
  // The broken answer fits no checksum, and is read as without one.
  for (std::size_t i = 0; i + 1 < packets.size(); ++i) EXPECT_EQ(lines[i], packets[i].fields);
}

TEST_F(Dissector, RequestsShowTheCataloguesNames) {
  const ostrel::FrameFormat f{true, CheckMode::Sum};
  {
    std::ofstream file(dir.File("names.pcapng"), std::ios::binary);
    zmon::PcapngWriter writer(file);
    for (const Bytes& params : {Bytes{}, Bytes{0x01}, Bytes{0x7F}}) {
      const std::uint8_t command = params.empty() ? 0x10 : 0x20;
      writer.Write(Side::Host, 1'000'000, ostrel::BuildRequestFrame(f, 1, 2, command, params),
                   zmon::ModeComment(1, true));
    }
    writer.Write(Side::Host, 1'000'000, ostrel::BuildRequestFrame(f, 1, 2, 0x99, Bytes{}),
                 zmon::ModeComment(1, true));
  }
  const auto lines = Tshark(dir.File("names.pcapng"),
                            {"-o", std::string("zorvan.catalogue:") + ZORVAN_SAMPLE_STORE},
                            {"zorvan.command", "zorvan.name"});
  EXPECT_EQ(lines, (std::vector<std::string>{"0x10,Версия", "0x20,Настройки / Чтение",
                                             "0x20,Настройки", "0x99,"}));
}

// A text2pcap input: each packet's direction (I: from the reader, O: to
// it) and its bytes.
void WriteDump(const std::string& path, const std::vector<std::pair<char, Bytes>>& packets) {
  std::ofstream text(path);
  for (const auto& [direction, bytes] : packets) {
    text << direction << " 00:00:00.000\n000000";
    for (std::uint8_t b : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02x", b);
      text << hex;
    }
    text << "\n\n";
  }
}

// Both ends bind the reader's port number, as the library does; the
// host's end is the one that sent first.
std::string Capture(const testing_support::TempDir& dir, const char* transport,
                    const std::vector<std::pair<char, Bytes>>& packets) {
  WriteDump(dir.File("dump.txt"), packets);
  const auto made = testing_support::RunProcess(
      TEXT2PCAP_PATH, {"-q", "-D", "-t", "%H:%M:%S.", "-4", "10.0.0.1,10.0.0.2", transport,
                       "5001,5001", dir.File("dump.txt"), dir.File("net.pcap")});
  EXPECT_EQ(made.status, 0) << made.err;
  return dir.File("net.pcap");
}

std::vector<std::pair<char, Bytes>> Dump(const std::vector<Packet>& packets) {
  std::vector<std::pair<char, Bytes>> dump;
  for (const Packet& p : packets) dump.emplace_back(p.side == Side::Host ? 'O' : 'I', p.wire);
  return dump;
}

// A network reader's TCP traffic as a capture holds it: a frame split over
// two segments is one.
TEST_F(Dissector, ANetworkReadersTcpTrafficIsDecoded) {
  const ostrel::FrameFormat f{true, CheckMode::Sum};
  // The first request comes in two segments and is read in the second.
  const auto packets = Exchanges(f, 2);
  auto dump = Dump(packets);
  const Bytes first = dump[0].second;
  dump[0].second.assign(first.begin() + 3, first.end());
  dump.insert(dump.begin(), {'O', Bytes(first.begin(), first.begin() + 3)});
  // No comment carries the mode here: the preference gives it.
  const auto lines = Tshark(Capture(dir, "-T", dump), {"-o", "zorvan.check:sum"});
  ASSERT_EQ(lines.size(), packets.size() + 1);
  EXPECT_EQ(lines[0], ",,,,,,,,,");
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(lines[i + 1], packets[i].fields);
}

TEST_F(Dissector, ANetworkReadersUdpTrafficIsDecoded) {
  const ostrel::FrameFormat f{false, CheckMode::Fcs};
  const auto packets = Exchanges(f, 1);
  const auto lines = Tshark(Capture(dir, "-u", Dump(packets)),
                            {"-o", "zorvan.check:fcs", "-o", "zorvan.address:no"});
  ASSERT_EQ(lines.size(), packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(lines[i], packets[i].fields);
}

}  // namespace
