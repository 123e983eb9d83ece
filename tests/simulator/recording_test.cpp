// Recordings read back in memory: zorvan monitor's JSON Lines and pcapng,
// paired request with answer as the monitor paired them, with the answer's
// delay.
#include <gtest/gtest.h>

#include <sstream>

#include "recording.h"

namespace {

using ostrel::Bytes;

zsim::Recording Read(const std::string& text) {
  std::istringstream in(text);
  return zsim::ReadRecording(in);
}

std::string Frame(int number, const char* role, const char* hex, long long startUs, long long endUs,
                  int request = 0) {
  std::ostringstream j;
  j << R"({"type":"frame","frame":)" << number << R"(,"role":")" << role << R"(","hex":")" << hex
    << R"(","time_us":)" << startUs << R"(,"end_us":)" << endUs;
  if (request) j << R"(,"request":)" << request;
  j << "}\n";
  return j.str();
}

TEST(MonitorRecording, AnswersPairWithTheRequestTheyNameAndKeepTheirDelay) {
  const std::string jsonl =
      R"({"type":"start","line":"COM3"})"
      "\n"
      R"({"type":"mode","time_us":0,"check":"sum","address_byte":true,"guessed":true})"
      "\n" +
      Frame(1, "request", "FD 01 05 10 16 FE", 1000, 1500) +
      Frame(2, "echo", "FD 01 05 10 16 FE", 1600, 1700, 1) +
      Frame(3, "answer", "FD 00 05 10 AB C0 FE", 4000, 4200, 1) +
      Frame(4, "request", "FD 01 06 11 18 FE", 9000, 9100) +  // never answered
      Frame(5, "request", "FD 01 07 12 1A FE", 20000, 20300) +
      Frame(6, "answer", "FD 00 07 12 19 FE", 31300, 31500, 5) +
      Frame(7, "answer", "FD 00 07 12 19 FE", 40000, 40100, 5) +  // a second, late one
      R"({"type":"noise","time_us":50000,"end_us":50001,"direction":"reader","hex":"00"})"
      "\n" +
      Frame(8, "answer", "FD 00 08 12 1A FE", 60000, 60100, 77);
  zsim::Recording r = Read(jsonl);
  ASSERT_EQ(r.exchanges.size(), 2u);
  EXPECT_EQ(r.exchanges[0].answer, (Bytes{0xFD, 0x00, 0x05, 0x10, 0xAB, 0xC0, 0xFE}));
  EXPECT_DOUBLE_EQ(*r.exchanges[0].delayMs, 2.5) << "from the request's last byte";
  EXPECT_DOUBLE_EQ(*r.exchanges[1].delayMs, 11.0);
  EXPECT_EQ(r.unusable,
            (std::vector<std::string>{"line 11: an answer whose request is not in the recording",
                                      "line 6: a request without an answer"}));

  const auto made =
      zsim::ScenarioFrom(r, {{true, ostrel::CheckMode::Sum}, true, zsim::Unseen::Nack});
  EXPECT_EQ(made.rules, 2u);
  EXPECT_NE(made.text.find("@01 10 params data AB delay=3\n"), std::string::npos) << made.text;
  EXPECT_NE(made.text.find("@01 12 params data delay=11\n"), std::string::npos) << made.text;
}

// A pcapng of two packets, written as zorvan monitor writes them.
std::string Pcapng() {
  std::string out;
  auto u16 = [&](std::uint16_t v) {
    out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v)), u16(static_cast<std::uint16_t>(v >> 16));
  };
  // Section header: magic, version 1.0, unknown length, no options.
  u32(0x0A0D0D0A), u32(28), u32(0x1A2B3C4D), u16(1), u16(0), u32(0xFFFFFFFF), u32(0xFFFFFFFF),
      u32(28);
  // Interface: USER0, microseconds (the default).
  u32(1), u32(20), u16(147), u16(0), u32(0), u32(20);
  auto packet = [&](std::uint32_t direction, std::uint64_t us, const Bytes& data) {
    const std::uint32_t padded = static_cast<std::uint32_t>((data.size() + 3) / 4 * 4);
    const std::uint32_t total = 32 + padded + 12;
    u32(6), u32(total), u32(0), u32(static_cast<std::uint32_t>(us >> 32)),
        u32(static_cast<std::uint32_t>(us)), u32(static_cast<std::uint32_t>(data.size())),
        u32(static_cast<std::uint32_t>(data.size()));
    for (std::uint8_t b : data) out += static_cast<char>(b);
    out.append(padded - data.size(), '\0');
    u16(2), u16(4), u32(direction), u16(0), u16(0);  // epb_flags, end of options
    u32(total);
  };
  packet(2, 1'000, {0xFD, 0x01, 0x05, 0x10, 0x16, 0xFE});
  packet(1, 3'000, {0x00, 0x11});  // noise before the answer
  packet(1, 4'000, {0xFD, 0x00, 0x05, 0x10, 0xAB, 0xC0, 0xFE});
  return out;
}

TEST(MonitorRecording, PcapngPacketsByTheirDirection) {
  const zsim::Recording r = Read(Pcapng());
  ASSERT_EQ(r.exchanges.size(), 1u) << (r.unusable.empty() ? "" : r.unusable[0]);
  EXPECT_EQ(r.exchanges[0].request, (Bytes{0xFD, 0x01, 0x05, 0x10, 0x16, 0xFE}));
  EXPECT_DOUBLE_EQ(*r.exchanges[0].delayMs, 3.0) << "from the request's first byte: no end time";
  EXPECT_TRUE(r.unusable.empty());

  const zsim::Recording cut = Read(Pcapng().substr(0, 90));
  EXPECT_TRUE(cut.exchanges.empty());
}

}  // namespace
