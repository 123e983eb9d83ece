#include "exchange_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>

#include "hex.h"
#include "log_fixture.h"
#include "system_text.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::kCyrillicMark;
using testing_support::LogFileTest;
using testing_support::LoggedExchange;
using testing_support::Params;
using testing_support::ReadFile;

namespace {

std::string Entry(const TLogParams& p, const Bytes& bytes,
                  LogDirection direction = LogDirection::Request, const Bytes& request = {}) {
  return FormatLogEntry(p, direction, bytes, request, "");
}

Bytes Counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

}  // namespace

TEST(LogEntry, ExampleEntriesToTheByte) {
  EXPECT_EQ(Entry(Params(0x13), Hex("FD 01 05 10 F8 CB FE")), "> FD 01 05 10 F8 CB FE \r\n");
  EXPECT_EQ(Entry(Params(0x91), Counting(20)),
            "> 00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E \r\n"
            "  0F 10 11 12 13 \r\n");
}

struct WrapCase {
  const char* name;
  const char* mark;
  std::uint8_t wrapLimit;
  std::size_t bytes;
  const char* entry;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class LogWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(LogWrap, BreaksLinesUnderTheFirstByte) {
  const auto& c = GetParam();
  EXPECT_EQ(Entry(Params(lfRequests | lfMarks, c.wrapLimit, c.mark), Counting(c.bytes)), c.entry);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LogWrap,
    testing::Values(WrapCase{"three_char_prefix", "-> ", 20, 10,
                             "-> 00 01 02 03 04 \r\n   05 06 07 08 09 \r\n"},
                    WrapCase{"eighteen_char_prefix", "123456789012345678", 20, 10,
                             "12345678901234567800 01 02 03 04 05 06 07 08 09 \r\n"},
                    WrapCase{"no_prefix_six_a_line", "", 20, 8, "00 01 02 03 04 05 \r\n06 07 \r\n"},
                    WrapCase{"zero_never_wraps", "", 0, 8, "00 01 02 03 04 05 06 07 \r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LogEntry, CyrillicMarkCountsCharacters) {
  EXPECT_EQ(Entry(Params(lfRequests | lfMarks, 20, kCyrillicMark), Counting(6)),
            std::string(kCyrillicMark) + "00 01 02 03 04 \r\n   05 \r\n");
}

TEST(LogEntry, DumpRowsHoldFifteenBytes) {
  const std::string entry = Entry(Params(lfRequests | lfDump, 10), Counting(45));
  EXPECT_EQ(entry,
            "00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E \r\n"
            "0F 10 11 12 13 14 15 16  17 18 19 1A 1B 1C 1D \r\n"
            "1E 1F 20 21 22 23 24 25  26 27 28 29 2A 2B 2C \r\n");
}

TEST(LogEntry, EchoIsStrippedOnlyWhenTheWholeRequestLeads) {
  const Bytes request = Hex("FD 01 05 10 F8 CB FE");
  const TLogParams p = Params(lfAnswers | lfStripEcho);
  EXPECT_EQ(
      Entry(p, Hex("FD 01 05 10 F8 CB FE FD 00 05 10 2E 1D FE"), LogDirection::Answer, request),
      "FD 00 05 10 2E 1D FE \r\n");
  EXPECT_EQ(Entry(p, Hex("FD 01 05 10 F8 FD 00 05 10 2E 1D FE"), LogDirection::Answer, request),
            "FD 01 05 10 F8 FD 00 05 10 2E 1D FE \r\n");
  EXPECT_EQ(Entry(Params(lfAnswers), Hex("FD 01 05 10 F8 CB FE 01"), LogDirection::Answer, request),
            "FD 01 05 10 F8 CB FE 01 \r\n")
      << "without the flag the echo stays";
}

TEST(LogEntry, EmptyAnswerWritesTheMarkAlone) {
  EXPECT_EQ(Entry(Params(lfAnswers | lfMarks), {}, LogDirection::Answer), "< \r\n");
}

TEST(LogEntry, DateTextLeadsTheMark) {
  const TLogParams p = Params(lfRequests | lfDateTime | lfMarks);
  EXPECT_EQ(FormatLogEntry(p, LogDirection::Request, Hex("FD FE"), {}, "20/12/2026 "),
            "20/12/2026 > FD FE \r\n");
  EXPECT_EQ(FormatLogEntry(Params(lfRequests), LogDirection::Request, Hex("FD"), {}, "x"),
            "FD \r\n")
      << "no date without lfDateTime";
}

TEST_F(LogFileTest, AppendsEntriesAfterWhatTheFileHeld) {
  const std::string path = dir.File("exchange.log");
  std::ofstream(path, std::ios::binary) << "earlier\r\n";
  const TLogParams p = Named(lfRequests | lfAnswers | lfMarks, path);
  ASSERT_TRUE(log.Enable(p));
  log.WriteEntry(p, LogDirection::Request, Hex("FD 05 10 FE"), {});
  ASSERT_TRUE(log.Enable(p)) << "enabling again reopens";
  log.WriteEntry(p, LogDirection::Answer, Hex("FD 05 10 33 FE"), {});
  log.Disable();
  log.Disable();
  EXPECT_EQ(ReadFile(path), "earlier\r\n> FD 05 10 FE \r\n< FD 05 10 33 FE \r\n");
}

TEST_F(LogFileTest, FlagsZeroWritesNothing) {
  const std::string path = dir.File("quiet.log");
  const TLogParams p = Named(0, path);
  ASSERT_TRUE(log.Enable(p));
  log.WriteEntry(p, LogDirection::Request, Hex("FD 05 10 FE"), {});
  log.WriteEntry(p, LogDirection::Answer, Hex("FD 05 10 FE"), {});
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(LogFileTest, FolderThatDoesNotExistIsRefused) {
  EXPECT_FALSE(log.Enable(Named(lfRequests, dir.File("missing/exchange.log"))));
  EXPECT_FALSE(log.IsOn());
  TLogParams unterminated = Params(lfRequests);
  std::memset(unterminated.FileName, 'a', sizeof unterminated.FileName);
  EXPECT_FALSE(log.Enable(unterminated));
}

TEST_F(LogFileTest, DateStampUsesThePattern) {
  const std::string path = dir.File("dated.log");
  TLogParams p = Named(lfRequests | lfDateTime | lfMarks, path);
  std::strcpy(p.DateFormat, "yyyy\"-\"mm\"-\"dd hh:nn:ss\".\"zzz ");
  ASSERT_TRUE(log.Enable(p));
  log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
  EXPECT_TRUE(std::regex_match(ReadFile(path),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d.\d\d.\d\d\.\d{3} > FD FE \r\n)")))
      << ReadFile(path);
}

TEST_F(LoggedExchange, RequestAndAnswerEntriesWithTheEchoStripped) {
  const std::string path = dir.File("z.log");
  UseLog(lfRequests | lfAnswers | lfMarks | lfStripEcho, path);
  serial_->Push({Z_OK, Hex("FD 01 05 10 16 FE FD 00 05 10 33 48 FE"), 6});
  EXPECT_EQ(Io(), Z_OK);
  lib->DisableLog();
  EXPECT_EQ(ReadFile(path), "> FD 01 05 10 16 FE \r\n< FD 00 05 10 33 48 FE \r\n");
}
