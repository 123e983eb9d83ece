// The log file's Linux side: the locale read afresh, the lock that keeps a
// second writer out, what counts as a log file, a device that takes no
// bytes and a FIFO nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "bounded_child.h"
#include "hex.h"
#include "log_fixture.h"

using namespace ostrel;
using testing_support::Hex;
using testing_support::LogFileTest;
using testing_support::LoggedExchange;
using testing_support::Params;
using testing_support::ReadFile;
using testing_support::WithinSeconds;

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

// Stamps are converted to local time with the zone in force when the log
// was turned on, so a program that changes its zone and enables the log
// again stamps in the new one at once.
TEST_F(LogFileTest, EnablingTakesTheZoneAfresh) {
  const char* const zone = std::getenv("TZ");
  const std::string savedZone = zone ? zone : "";
  const std::string path = dir.File("zone.log");
  TLogParams p = Named(lfRequests | lfDateTime, path);
  std::strcpy(p.DateFormat, "hh:nn ");
  setenv("TZ", "UTC0", 1);
  tzset();
  ASSERT_TRUE(log.Enable(p));
  log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
  setenv("TZ", "<+0530>-5:30", 1);
  tzset();
  ASSERT_TRUE(log.Enable(p));
  log.WriteEntry(p, LogDirection::Request, Hex("FD FE"), {});
  zone ? setenv("TZ", savedZone.c_str(), 1) : unsetenv("TZ");
  tzset();

  std::smatch m;
  const std::string text = ReadFile(path);
  ASSERT_TRUE(
      std::regex_match(text, m, std::regex(R"((\d\d):(\d\d) FD FE \r\n(\d\d):(\d\d) FD FE \r\n)")))
      << text;
  const auto minutes = [&](std::size_t i) { return std::stoi(m[i]) * 60 + std::stoi(m[i + 1]); };
  const int ahead = (minutes(3) - minutes(1) + 24 * 60) % (24 * 60);
  EXPECT_TRUE(ahead == 330 || ahead == 331) << text << "the second stamp is 5:30 ahead";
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
