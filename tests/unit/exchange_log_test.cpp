#include "exchange_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <fstream>
#include <regex>

#include "bounded_child.h"
#include "hex.h"
#include "library.h"
#include "scripted_transport.h"
#include "temp_dir.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::ReadFile;
using testing_support::ScriptedTransport;
using testing_support::TempDir;
using testing_support::WithinSeconds;

namespace {

TLogParams Params(std::uint16_t flags, std::uint8_t wrapLimit = 0, const char* reqMark = "> ") {
  TLogParams p{};
  p.Size = sizeof p;
  std::strcpy(p.ReqMark, reqMark);
  std::strcpy(p.AnswMark, "< ");
  p.Flags = flags;
  p.WrapLimit = wrapLimit;
  return p;
}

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
                    WrapCase{"zero_never_wraps", "", 0, 8, "00 01 02 03 04 05 06 07 \r\n"},
                    WrapCase{"cyrillic_mark_counts_characters", "Зп ", 20, 6,
                             "Зп 00 01 02 03 04 \r\n   05 \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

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

class LogFileTest : public testing::Test {
 protected:
  TLogParams Named(std::uint16_t flags, const std::string& path) {
    TLogParams p = Params(flags);
    std::strncpy(p.FileName, path.c_str(), sizeof p.FileName - 1);
    return p;
  }

  TempDir dir;
  ExchangeLog log;
};

TEST_F(LogFileTest, AppendsEntriesAfterWhatTheFileHeld) {
  const std::string path = dir.File("exchange.log");
  std::ofstream(path) << "earlier\r\n";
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

// The locale's formats are read when the log is turned on, so a program
// that changes its locale and enables the log again gets the new ones.
TEST_F(LogFileTest, EnablingReadsTheLocaleAfresh) {
  if (!std::setlocale(LC_TIME, "ru_RU.UTF-8"))
    GTEST_SKIP() << "locale ru_RU.UTF-8 is not installed";
  const std::string path = dir.File("locale.log");
  const TLogParams p = Named(lfRequests | lfDateTime | lfDefaultDateFormat, path);
  std::setlocale(LC_TIME, "C");
  ASSERT_TRUE(log.Enable(p));
  log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
  std::setlocale(LC_TIME, "ru_RU.UTF-8");
  ASSERT_TRUE(log.Enable(p));
  log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
  std::setlocale(LC_TIME, "C");
  EXPECT_TRUE(std::regex_match(ReadFile(path),
                               std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\dFD FE \r\n)"
                                          R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\dFD FE \r\n)")))
      << ReadFile(path);
}

TEST_F(LogFileTest, SecondProcessCannotEnableAHeldLog) {
  const std::string path = dir.File("held.log");
  const TLogParams p = Named(lfRequests, path);
  ASSERT_TRUE(log.Enable(p));
  const pid_t child = fork();
  if (child == 0) {
    ExchangeLog other;
    _exit(other.Enable(p) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second writer got the log";
  log.Disable();
  ExchangeLog after;
  EXPECT_TRUE(after.Enable(p)) << "free again once closed";
}

TEST_F(LogFileTest, OnlyRegularFilesAndTheNullSinksAreLogs) {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string target = dir.File("target.log");
  std::ofstream(target) << "kept\r\n";
  struct Case {
    const char* what;
    std::string path;
    bool opens;
  };
  mkfifo(dir.File("fifo").c_str(), 0600);
  mkdir(dir.File("folder").c_str(), 0700);
  symlink(target.c_str(), dir.File("link.log").c_str());
  const std::vector<Case> cases{
      {"a FIFO", dir.File("fifo"), false},
      {"a folder", dir.File("folder"), false},
      {"a link, even to a regular file", dir.File("link.log"), false},
      {"a terminal", ptsname(terminal), false},
      {"/dev/null", "/dev/null", true},
      {"a new file", dir.File("new.log"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TLogParams p = Named(lfRequests, c.path);
    EXPECT_EQ(WithinSeconds(10, [&] { return log.Enable(p) ? 1 : 0; }), c.opens ? 1 : 0);
    EXPECT_EQ(log.Enable(p), c.opens);
    if (log.IsOn()) log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
  }
  close(terminal);
  EXPECT_EQ(ReadFile(target), "kept\r\n") << "nothing went through the link";
  EXPECT_EQ(ReadFile(dir.File("new.log")), "FD FE \r\n");
}

namespace {

class LoggedExchange : public testing::Test {
 protected:
  LoggedExchange() {
    auto serial = std::make_unique<ScriptedTransport>(&requests);
    serial_ = serial.get();
    lib = std::make_unique<Library>(std::move(serial),
                                    std::make_unique<ScriptedTransport>(&requests), 0x04);
    TPortParams port{sizeof port, 1, {}, 9600, 100, 100, 100};
    lib->SetPortParams(&port);
  }

  void UseLog(std::uint16_t flags, const std::string& path) {
    TLogParams p = Params(flags);
    std::strncpy(p.FileName, path.c_str(), sizeof p.FileName - 1);
    lib->SetLogParams(&p);
    ASSERT_TRUE(lib->EnableLog());
  }

  std::uint8_t Io() {
    std::uint8_t answer[Z_MAX_ANSWER_DATA];
    std::int32_t length = 0;
    return lib->IO(0x01, 0x10, 0, nullptr, &length, answer);
  }

  TempDir dir;
  std::vector<Bytes> requests;
  ScriptedTransport* serial_;
  std::unique_ptr<Library> lib;
};

}  // namespace

TEST_F(LoggedExchange, RequestAndAnswerEntriesWithTheEchoStripped) {
  const std::string path = dir.File("z.log");
  UseLog(lfRequests | lfAnswers | lfMarks | lfStripEcho, path);
  serial_->Push({Z_OK, Hex("FD 01 05 10 16 FE FD 00 05 10 33 48 FE"), 6});
  EXPECT_EQ(Io(), Z_OK);
  lib->DisableLog();
  EXPECT_EQ(ReadFile(path), "> FD 01 05 10 16 FE \r\n< FD 00 05 10 33 48 FE \r\n");
}

TEST_F(LoggedExchange, FailedWritesLeaveLoggingOnAndTheResultAlone) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  UseLog(lfRequests | lfAnswers, "/dev/full");
  serial_->Push({Z_OK, Hex("FD 00 05 10 33 48 FE")});
  EXPECT_EQ(Io(), Z_OK);
  serial_->Push({Z_OK, Hex("FD 00 06 2A 03 33 FE")});
  EXPECT_EQ(Io(), Z_NACK3);
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(LoggedExchange, LogFifoNobodyReadsNeverStallsAnExchange) {
  const std::string fifo = dir.File("log.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A reader that holds the FIFO open and never reads: writes fill its
  // 64 KiB and would then wait for ever.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int outcome = WithinSeconds(20, [&] {
    TLogParams p = Params(lfRequests | lfAnswers);
    std::strncpy(p.FileName, fifo.c_str(), sizeof p.FileName - 1);
    lib->SetLogParams(&p);
    const bool enabled = lib->EnableLog();
    for (int i = 0; i < 40; ++i) {
      serial_->Push({Z_ERR_TIMEOUT, Bytes(2048, 0x55)});
      if (Io() != Z_ERR_TIMEOUT) return 2;
    }
    return enabled ? 1 : 0;
  });
  close(reader);
  EXPECT_EQ(outcome, 0) << "-1: an exchange blocked on the log; 1: the FIFO was taken as a log";
}
