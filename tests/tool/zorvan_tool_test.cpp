// The command-line tool as a process, against the simulator on a
// pseudo-terminal, over TCP and UDP, with stores in files of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "network_namespace.h"
#include "simulator.h"
#include "store_fixture.h"
#include "text_codec.h"
#include "tool_process.h"
#include "zorvan_tool_fixture.h"

using nlohmann::json;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::Simulator;

namespace {

constexpr int kPort = 5;

const char kCatalogue[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\10]\r\n"
    "\"Name\"=\"Версия\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20]\r\n"
    "\"Name\"=\"Настройки\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\01]\r\n"
    "\"Name\"=\"Чтение\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\02]\r\n"
    "\"Name\"=\"Запись\"\r\n\"ParamLen\"=dword:00000002\r\n\r\n";

const char kScenario[] =
    "10 data 12 34\n"
    "20 01 data 00 11 22 33\n"
    "20 02 status ACK\n"
    "20 status NACK2\n"
    "40 status ACK silence\n"
    "* status NACK3\n";

class ZorvanTool : public testing_support::ZorvanToolTest {
 protected:
  ZorvanTool() : ZorvanToolTest(kPort, kCatalogue, kScenario) {}
};

TEST_F(ZorvanTool, IoGivesResultsDataFramesAndExitStatuses) {
  const auto reader = Reader();
  const struct {
    std::vector<std::string> args;
    int status;
    int result;
    std::string data;
  } cases[] = {
      {{"01", "10"}, 0, 0x00, "12 34"},
      {{"01", "Версия"}, 0, 0x00, "12 34"},
      {{"01", "Настройки", "Чтение"}, 0, 0x00, "00 11 22 33"},
      {{"01", "20", "01"}, 0, 0x00, "00 11 22 33"},
      {{"01", "20", "Запись", "12", "34"}, 1, 0x55, ""},
      {{"01", "20", "02", "1234"}, 1, 0x55, ""},
      {{"--raw", "01", "20"}, 1, 0x02, ""},
      {{"01", "77", "ab", "CD"}, 1, 0x03, ""},
      {{"01", "40"}, 5, 0xFF, ""},
      {{"02", "10"}, 5, 0xFF, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--json", "io"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = Zorvan(args);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, c.status);
    const json j = JsonOf(r);
    EXPECT_EQ(j.value("result", -1), c.result);
    EXPECT_EQ(j.value("exit_status", -1), c.status);
    EXPECT_EQ(j.value("data", "?"), c.data);
    EXPECT_EQ(j.value("request_frame", "").rfind("FD " + c.args[c.args[0] == "--raw"], 0), 0u);
  }
}

TEST_F(ZorvanTool, IoJsonHasEveryFieldAndTheTextsInBothLanguages) {
  const auto reader = Reader();
  json j = JsonOf(Zorvan({"--json", "io", "01", "Настройки", "Чтение"}));
  EXPECT_EQ(j["address"], "01");
  EXPECT_EQ(j["command"], "20");
  EXPECT_EQ(j["function"], "01");
  EXPECT_EQ(j["name"], "Настройки / Чтение");
  EXPECT_EQ(j["data_sent"], "01");
  EXPECT_EQ(j["result_hex"], "00");
  EXPECT_EQ(j["outcome"], "ok");
  EXPECT_EQ(j["text"], "00 - Команда выполнена успешно.");
  const std::string seq = j["request_frame"].get<std::string>().substr(6, 2);
  EXPECT_EQ(j["answer_frame"].get<std::string>().substr(0, 11), "FD 00 " + seq + " 20");
  EXPECT_GE(j["time_ms"].get<double>(), 0.0);

  j = JsonOf(Zorvan({"--json", "--lang", "en", "io", "01", "40"}));
  EXPECT_EQ(j["text"], "FF - No reader found.");
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  EXPECT_EQ(JsonOf(Zorvan({"--json", "io", "01", "40"}))["text"], "FF - No reader found.");
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  EXPECT_EQ(JsonOf(Zorvan({"--json", "io", "01", "40"}))["text"], "FF - Считыватель не обнаружен.");

  // A raw command's digits never pair with its data's; data pair from the
  // right as in the terminal.
  j = JsonOf(Zorvan({"--json", "io", "01", "77", "1", "23"}));
  EXPECT_EQ(j["command"], "77");
  EXPECT_EQ(j["data_sent"], "01 23");

  const ProcessResult text = Zorvan({"io", "01", "10"});
  EXPECT_NE(text.out.find("result    00 - Команда выполнена успешно."), std::string::npos);
  EXPECT_NE(text.out.find("data      12 34"), std::string::npos);
  EXPECT_NE(text.out.find("answer    FD 00 "), std::string::npos);
}

TEST_F(ZorvanTool, MistakesAreSaidClearlyAndSendNothing) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"io", "01", "10", "1G"}, "not hex: \"1G\""},
      {{"io", "01", "Нет"}, "no command named \"Нет\""},
      {{"io", "01", "20"}, "has functions; give one of: 01 Чтение, 02 Запись"},
      {{"io", "01", "20", "03"}, "has no function \"03\""},
      {{"io", "01", "20", "02", "12"}, "takes 2 parameter byte(s), not 1"},
      {{"io", "01", "10", "00"}, "takes 0 parameter byte(s), not 1"},
      {{"io", "123", "10"}, "the address wants one byte"},
      {{"io", "--check", "md5", "01", "10"}, "--check"},
      {{"io", "--tcp", "nohost", "01", "10"}, "HOST:PORT"},
      {{"io", "--tcp", "1.2.3.4:1", "--com", "3", "01", "10"}, "excludes"},
      {{"repeat", "01", "10"}, "--count N or --for DURATION"},
      {{"repeat", "--for", "soon", "01", "10"}, "--for wants a duration"},
      {{"scan", "--no-address", "10"}, "a scan needs it"},
      {{"frobnicate"}, "unknown subcommand \"frobnicate\"; the subcommands are io, scan"},
      {{"--lang", "en", "sacn", "10"}, "unknown subcommand \"sacn\""},
      {{"catalogue", "lst"}, "unknown subcommand \"lst\"; the subcommands of catalogue are list"},
      {{}, "a subcommand is required: io, scan"},
      {{"io", "--bogus", "01", "10"}, "--bogus"},
      {{"io", "01", "77", std::string(255 * 2, 'A')}, "at most 254 data bytes"},
      // An empty path (an unset variable) must not fall back to the port map.
      {{"io", "--device", "", "01", "10"}, "--device wants the path"},
      // "-1" would be the largest count there is, a run without end.
      {{"repeat", "--count", "-1", "01", "10"}, "a number of exchanges from 1 up"},
      {{"repeat", "--count", "0", "01", "10"}, "a number of exchanges from 1 up"},
      // Too long for the clock, these ran no exchange and reported success.
      {{"repeat", "--for", "inf", "01", "10"}, "--for takes at most 10000h"},
      {{"repeat", "--for", "1e9h", "01", "10"}, "--for takes at most 10000h"},
      {{"repeat", "--for", "nan", "01", "10"}, "--for wants a duration"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Zorvan(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Every line a script's log gets says whose it is.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.rfind("zorvan: ", 0), 0u) << r.err;
    }
  }
}

// What users of Unix tools look for first: the version, short forms of the
// common options.
TEST_F(ZorvanTool, TellsItsVersionAndTakesShortOptions) {
  for (const auto& args : {std::vector<std::string>{"--version"}, {"-V"}, {"-V", "io", "01"}}) {
    const ProcessResult r = Zorvan(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "zorvan " ZORVAN_VERSION "\n");
  }
  for (const auto& args : {std::vector<std::string>{"--json", "--version"}, {"-V", "-j"}}) {
    const ProcessResult r = Zorvan(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(JsonOf(r), (json{{"program", "zorvan"}, {"version", ZORVAN_VERSION}}));
  }

  const auto reader = Reader();
  const json longForm = JsonOf(Zorvan({"--json", "repeat", "--com", "5", "--timeout", "300",
                                       "--count", "3", "--raw", "--baud", "19200", "01", "20"}));
  const json shortForm = JsonOf(
      Zorvan({"-j", "repeat", "-c", "5", "-t", "300", "-n", "3", "-r", "-b", "19200", "01", "20"}));
  EXPECT_EQ(longForm["results"], shortForm["results"]);
  EXPECT_EQ(shortForm["results"]["02"]["count"], 3);  // --raw: the reader's NACK2
  const json settings = JsonOf(Zorvan({"-j", "settings", "-d", "/dev/null", "-b", "300"}));
  EXPECT_EQ(settings["device"]["value"], "/dev/null");
  EXPECT_EQ(settings["baud"]["value"], "300");
}

TEST_F(ZorvanTool, PortFailuresSayWhy) {
  // No reader and no link: COM5 is /dev/ttyS4, which a test machine lacks
  // or does not let a test open.
  ProcessResult r = Zorvan({"--json", "io", "--com", "200", "01", "10"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(JsonOf(r).value("why", "").find("Устройства /dev/ttyS199 нет в системе"),
            std::string::npos);

  std::error_code ignored;
  std::filesystem::create_symlink(dir.File("gone"), dir.File("ports") + "/com6", ignored);
  r = Zorvan({"io", "--com", "6", "01", "10"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("Устройства " + dir.File("gone") + " нет: на него ведёт ссылка COM6"),
            std::string::npos)
      << r.out;

  // --device links nothing in the user's port map.
  r = Zorvan({"io", "--device", dir.File("nothing"), "01", "10"});
  EXPECT_EQ(r.status, 4);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("ports")) ||
              !std::filesystem::exists(dir.File("ports") + "/com5"));
}

// The tool as another user when the test runs as root (who could open a
// port another program holds exclusively), else as the test's own user.
void AsUserWithoutRoot() {
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
}

TEST_F(ZorvanTool, APortAnotherProgramHoldsNamesIt) {
  Simulator reader({"--quiet"});
  std::string where;
  for (const std::string& line : reader.Lines()) {
    if (line.rfind("port ", 0) == 0) where = line.substr(5);
  }
  ASSERT_FALSE(where.empty());
  chmod(where.c_str(), 0666);
  chmod(dir.Path().c_str(), 0755);
  chmod(dir.File("locks").c_str(), 0777);
  chmod(MachineStore().c_str(), 0644);
  const int held = open(where.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(ioctl(held, TIOCEXCL), 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ProcessResult r = RunZorvan({"io", "--device", where, "01", "10"}, AsUserWithoutRoot);
  ioctl(held, TIOCNXCL);
  close(held);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.out.find("Порт " + where + " занят"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::to_string(getpid())), std::string::npos) << r.out;
}

TEST_F(ZorvanTool, APortTheUserMayNotOpenSaysHowToGetTheRight) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  const auto reader = std::make_unique<Simulator>(std::vector<std::string>{"--quiet"});
  std::string where;
  for (const std::string& line : reader->Lines()) {
    if (line.rfind("port ", 0) == 0) where = line.substr(5);
  }
  ASSERT_EQ(chmod(where.c_str(), 0600), 0);
  chmod(dir.Path().c_str(), 0755);
  chmod(dir.File("locks").c_str(), 0777);
  chmod(MachineStore().c_str(), 0644);
  const ProcessResult r = RunZorvan({"io", "--device", where, "01", "10"}, [] {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
  });
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_NE(r.out.find("Нет права открыть " + where), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sudo chgrp dialout"), std::string::npos) << r.out;
}

TEST_F(ZorvanTool, ScanFindsExactlyTheAddressesThatAnswer) {
  const auto reader = Reader({"--address", "01,7E-80", "--address", "FC"});
  // A timeout well above the simulator's answer time even on a loaded
  // machine: a late answer would show at the next address instead.
  const ProcessResult r = Zorvan({"--json", "scan", "--timeout", "50", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  const json j = JsonOf(r);
  std::vector<std::string> found;
  for (const json& e : j["answered"]) found.push_back(e["address"]);
  EXPECT_EQ(found, (std::vector<std::string>{"01", "7E", "7F", "80", "FC"}));
  EXPECT_EQ(j["probed"], 252);
  EXPECT_EQ(j["interrupted"], false);
  // Without a terminal there is no progress line.
  EXPECT_EQ(r.err, "");

  const ProcessResult none =
      Zorvan({"scan", "--from", "02", "--to", "05", "--timeout", "20", "10"});
  EXPECT_EQ(none.status, 5);
  EXPECT_NE(none.out.find("0 of 4 addresses answered"), std::string::npos) << none.out;
}

// A reader slower than the timeout answers during the next address's
// exchange, where its answer is a wrong sequence (F7): it is listed under
// its own address, marked late, and the next address is asked again. A
// reader whose sequence is off by one looks alike at first, but gives F7
// again when asked again, and stays where it is.
TEST_F(ZorvanTool, AScanListsALateAnswerUnderTheAddressItBelongsTo) {
  const struct {
    std::string fault;
    std::string result;
    bool late;
  } cases[] = {{"delay=300", "00", true}, {"badseq", "F7", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto reader = Reader({"--address", "02", "--fault", c.fault});
    const ProcessResult r =
        Zorvan({"--json", "scan", "--from", "01", "--to", "04", "--timeout", "200", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json j = JsonOf(r);
    ASSERT_EQ(j["answered"].size(), 1u) << r.out;
    const json& found = j["answered"][0];
    EXPECT_EQ(found["address"], "02");
    EXPECT_EQ(found["result_hex"], c.result);
    EXPECT_EQ(found["late"], c.late);
    if (c.late) {
      EXPECT_EQ(found["data"], "12 34");
      EXPECT_GE(found["time_ms"].get<double>(), 300.0);
    }
    EXPECT_EQ(j["probed"], 4);
  }
}

// Five readers all slower than the timeout: each late answer ends a later
// exchange, whose own answer is then still on the way. Exactly the five
// are listed, each late, with its own data; none of the empty addresses.
TEST_F(ZorvanTool, AScanOfABusOfSlowReadersListsExactlyThoseReaders) {
  const auto reader = Reader({"--address", "01-05", "--fault", "delay=150"});
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const ProcessResult r = Zorvan({"--json", "scan", "--timeout", "100", "--to", "08", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json j = JsonOf(r);
    std::vector<std::string> found;
    for (const json& e : j["answered"]) {
      found.push_back(e["address"]);
      EXPECT_TRUE(e["late"].get<bool>()) << e;
      EXPECT_EQ(e["result_hex"], "00") << e;
      EXPECT_EQ(e["data"], "12 34") << e;
      EXPECT_GE(e["time_ms"].get<double>(), 140.0) << e;
    }
    EXPECT_EQ(found, (std::vector<std::string>{"01", "02", "03", "04", "05"})) << r.out;
    EXPECT_EQ(j["probed"], 8);
  }
}

TEST_F(ZorvanTool, AScanOnATerminalShowsItsProgress) {
  const auto reader = Reader({"--address", "02"});
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string side = ptsname(terminal);
  const ProcessResult r =
      RunZorvan({"scan", "--from", "01", "--to", "03", "--timeout", "200", "10"}, [&] {
        const int fd = open(side.c_str(), O_RDWR | O_NOCTTY);
        dup2(fd, STDERR_FILENO);
      });
  EXPECT_EQ(r.status, 0);
  std::string shown;
  char buf[4096];
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) {
    shown.append(buf, static_cast<std::size_t>(n));
  }
  close(terminal);
  EXPECT_NE(shown.find("scan 03 (3 of 3), 1 answered"), std::string::npos) << shown;
  // The line is taken away before the table is printed.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
  EXPECT_NE(r.out.find("02       00"), std::string::npos) << r.out;
}

TEST_F(ZorvanTool, CtrlCStopsAScanWithWhatItFound) {
  const auto reader = Reader({"--address", "01"});
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult r = RunZorvan({"scan", "--timeout", "100", "10"}, {}, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGINT);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(r.status, 130);
  EXPECT_NE(r.out.find("01       00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(stopped by Ctrl+C)"), std::string::npos) << r.out;
}

TEST_F(ZorvanTool, ASoakOfTenThousandCountsEveryExchange) {
  const auto reader = Reader();
  const ProcessResult r = Zorvan({"--json", "repeat", "--count", "10000", "01", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  json j = JsonOf(r);
  EXPECT_EQ(j["exchanges"], 10000);
  EXPECT_EQ(j["results"], json::parse(R"({"00":{"count":10000,"result_name":"OK",)"
                                      R"("text":"00 - Команда выполнена успешно."}})"));
  const json& t = j["time_ms"];
  EXPECT_LE(t["min"].get<double>(), t["median"].get<double>());
  EXPECT_LE(t["median"].get<double>(), t["p99"].get<double>());
  EXPECT_LE(t["p99"].get<double>(), t["max"].get<double>());

  // Failures are counted by their code, and the log is written for the run.
  const std::string log = dir.File("soak.log");
  const ProcessResult mixed =
      Zorvan({"--json", "repeat", "--count", "3", "--log", log, "--timeout", "30", "01", "40"});
  EXPECT_EQ(mixed.status, 8);
  j = JsonOf(mixed);
  EXPECT_EQ(j["results"]["FF"]["count"], 3);
  std::ifstream in(log);
  int requests = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("> FD 01 ") != std::string::npos) ++requests;
  }
  EXPECT_EQ(requests, 3) << ReadFile(log);
}

// A soak on a port that cannot be had ends at once with the reason, not
// after millions of failed attempts; with a pause asked for it waits the
// pause out between attempts.
TEST_F(ZorvanTool, ASoakOnAPortThatFailsEndsWithTheReasonOrWaitsBetweenAttempts) {
  auto started = std::chrono::steady_clock::now();
  ProcessResult r = Zorvan({"--json", "repeat", "--for", "5s", "--com", "200", "01", "10"});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(r.status, 4) << r.err;
  json j = JsonOf(r);
  EXPECT_EQ(j["exchanges"], 1);
  EXPECT_EQ(j["stopped_by"]["result_name"], "ERR_OPEN");
  EXPECT_NE(j["stopped_by"].value("why", "").find("/dev/ttyS199"), std::string::npos) << r.out;
  r = Zorvan({"repeat", "--count", "1000", "--com", "200", "01", "10"});
  EXPECT_NE(r.out.find("stopped after exchange 1: FE"), std::string::npos) << r.out;

  started = std::chrono::steady_clock::now();
  r = Zorvan(
      {"--json", "repeat", "--for", "1s", "--interval", "200ms", "--com", "200", "01", "10"});
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 8);
  j = JsonOf(r);
  EXPECT_EQ(j["stopped_by"], nullptr);
  EXPECT_EQ(j["interval_ms"], 200.0);
  EXPECT_GE(j["exchanges"].get<int>(), 3);
  EXPECT_LE(j["exchanges"].get<int>(), 6);
  EXPECT_GE(took, std::chrono::milliseconds(900));
}

// One JSON object per exchange as it ends, then the report.
TEST_F(ZorvanTool, ASoakPrintsJsonLinesOnRequest) {
  const auto reader = Reader();
  const ProcessResult r =
      Zorvan({"repeat", "--json-lines", "-n", "3", "-i", "10ms", "--timeout", "50", "01", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
  ASSERT_EQ(objects.size(), 4u) << r.out;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(objects[static_cast<std::size_t>(i)]["index"], i + 1);
    EXPECT_EQ(objects[static_cast<std::size_t>(i)]["data"], "12 34");
  }
  EXPECT_EQ(objects[3]["exchanges"], 3);
}

// The results stand, but a run whose log lost entries is no success: a
// device that refuses every write, a file that cannot grow (a full disk,
// here the file size limit).
TEST_F(ZorvanTool, ALogThatLostEntriesEndsTheSoakWithStatus3) {
  const auto reader = Reader();
  ProcessResult r = Zorvan({"--json", "repeat", "--count", "5", "--log", "/dev/full", "01", "10"});
  EXPECT_EQ(r.status, 3) << r.err;
  json j = JsonOf(r);
  EXPECT_EQ(j["results"]["00"]["count"], 5);
  EXPECT_EQ(j["log"]["lost"], 5);
  EXPECT_NE(r.err.find("zorvan: the log /dev/full lost the entries of 5 of 5 exchanges"),
            std::string::npos)
      << r.err;

  const std::string log = dir.File("full.log");
  r = RunZorvan({"--json", "repeat", "--count", "50", "--log", log, "01", "10"}, [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 3) << r.err;
  j = JsonOf(r);
  EXPECT_EQ(j["results"]["00"]["count"], 50);
  EXPECT_GE(j["log"]["lost"].get<int>(), 40);
  EXPECT_LT(j["log"]["lost"].get<int>(), 50);

  r = Zorvan({"--json", "repeat", "--count", "5", "--log", dir.File("fine.log"), "01", "10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(JsonOf(r)["log"]["lost"], 0);
  EXPECT_EQ(Zorvan({"repeat", "--count", "2", "--log", "/dev/null", "01", "10"}).status, 0);
}

// A terminal's far side for the tool to use as its device: what the tool
// sends there can be read here.
class LineOfTheTest {
 public:
  LineOfTheTest() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) device_ = ptsname(master_);
  }
  ~LineOfTheTest() { close(master_); }
  LineOfTheTest(const LineOfTheTest&) = delete;
  LineOfTheTest& operator=(const LineOfTheTest&) = delete;
  const std::string& Device() const { return device_; }
  void Send(const std::string& bytes) const {
    [[maybe_unused]] const ssize_t n = write(master_, bytes.data(), bytes.size());
  }
  std::string Received() const {
    std::string got;
    char buf[256];
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) got.append(buf, std::size_t(n));
    return got;
  }

 private:
  int master_ = -1;
  std::string device_;
};

// A store that cannot be parsed would leave the port, the speed and the
// checksum to the defaults: nothing the user chose. Nothing is sent.
TEST_F(ZorvanTool, AStoreThatCannotBeReadEndsWithStatus3AndSendsNothing) {
  const LineOfTheTest line;
  ASSERT_FALSE(line.Device().empty());
  std::ofstream(MachineStore(), std::ios::binary) << "this is no store\r\n[broken\r\n";
  const std::vector<std::string> runs[] = {
      {"io", "--device", line.Device(), "--timeout", "50", "01", "10"},
      {"--json", "io", "--device", line.Device(), "--timeout", "50", "01", "10"},
      {"repeat", "--count", "3", "--device", line.Device(), "--timeout", "50", "01", "10"},
      {"scan", "--to", "03", "--device", line.Device(), "--timeout", "50", "10"},
  };
  for (const auto& args : runs) {
    const ProcessResult r = Zorvan(args);
    EXPECT_EQ(r.status, 3) << args[0] << " " << args[1] << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("zorvan: the stored settings cannot be read"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(line.Received(), "");
  const ProcessResult settings = Zorvan({"settings"});
  EXPECT_EQ(settings.status, 3);
  EXPECT_NE(settings.out.find("machine-store"), std::string::npos) << settings.out;

  // The user's store holds the log settings: a log of them needs it.
  WriteMachineStore("");
  std::ofstream(UserStore(), std::ios::binary) << "[broken\r\n";
  const ProcessResult logged = Zorvan({"repeat", "--count", "1", "--device", line.Device(), "--log",
                                       dir.File("x.log"), "01", "10"});
  EXPECT_EQ(logged.status, 3) << logged.err;
  EXPECT_NE(logged.err.find("the stored log settings cannot be read"), std::string::npos)
      << logged.err;
  EXPECT_EQ(line.Received(), "");
}

// A two-wire RS-485 adapter hears its own request: a line that gives back
// every byte sent, with no reader on it.
class EchoingLine {
 public:
  EchoingLine() : echo_([this] { Echo(); }) {}
  ~EchoingLine() {
    stop_ = true;
    echo_.join();
  }
  EchoingLine(const EchoingLine&) = delete;
  EchoingLine& operator=(const EchoingLine&) = delete;
  const std::string& Device() const { return line_.Device(); }

 private:
  void Echo() {
    while (!stop_) {
      const std::string got = line_.Received();
      if (got.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        line_.Send(got);
      }
    }
  }

  LineOfTheTest line_;
  std::atomic<bool> stop_{false};
  std::thread echo_;
};

// An answer carries the address 00, so a request to 00 on an echoing line
// "answers" itself: such an address is refused, or sent with --raw and a
// warning, and the echo is then still no reader.
TEST_F(ZorvanTool, AddressesNoReaderHasAreRefusedWithoutRaw) {
  const EchoingLine line;
  const std::vector<std::string> refused[] = {
      {"io", "--device", line.Device(), "00", "30", "11", "22"},
      {"io", "--device", line.Device(), "FD", "10"},
      {"repeat", "-n", "2", "--device", line.Device(), "FF", "10"},
      {"scan", "--from", "00", "--to", "02", "--device", line.Device(), "10"},
  };
  for (const auto& args : refused) {
    const ProcessResult r = Zorvan(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("is no reader's (readers have 01..FC"), std::string::npos) << r.err;
  }
  const ProcessResult raw = Zorvan(
      {"--json", "io", "--raw", "--device", line.Device(), "--timeout", "100", "00", "30", "11"});
  EXPECT_NE(raw.err.find("zorvan: warning: the address 00 is no reader's"), std::string::npos)
      << raw.err;
  const json j = JsonOf(raw);
  EXPECT_EQ(j["request_frame"].get<std::string>().rfind("FD 00 ", 0), 0u) << raw.out;
  // The echo arrives: the request is what came back.
  EXPECT_EQ(j["answer_frame"], j["request_frame"]) << raw.out;
}

// The private port maps of --device runs of this process's children, as
// left in the temporary folder.
std::vector<std::string> PortMapsOf(pid_t pid) {
  std::vector<std::string> found;
  std::error_code ec;
  const std::string prefix = "zorvan-ports-" + std::to_string(pid) + "-";
  for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path());
  }
  return found;
}

// Holds the system-wide lock of COM<n> in the test's lock folder.
class HeldPortLock {
 public:
  HeldPortLock(const std::string& locks, int n)
      : fd_(open((locks + "/OstrelCOM" + std::to_string(n)).c_str(), O_RDONLY | O_CREAT, 0666)) {
    flock(fd_, LOCK_EX);
  }
  ~HeldPortLock() { close(fd_); }
  HeldPortLock(const HeldPortLock&) = delete;
  HeldPortLock& operator=(const HeldPortLock&) = delete;

 private:
  int fd_;
};

// --device uses the device as itself: nothing of its private port map is
// left however the run ends, the reasons speak of the device, and the
// lock taken is the one of the port that device is, or one no other port
// uses.
TEST_F(ZorvanTool, ADeviceIsUsedAsItself) {
  const auto reader = Reader();
  const struct {
    const char* how;
    std::vector<int> signals;
  } ends[] = {{"SIGKILL", {SIGKILL}}, {"a second Ctrl+C", {SIGINT, SIGINT}}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.how);
    // A line of its own: a process killed during its exchange leaves the
    // line taken for a while.
    const LineOfTheTest line;
    pid_t child = 0;
    const ProcessResult r = RunZorvan(
        {"repeat", "--count", "100", "--device", line.Device(), "--timeout", "5000", "01", "10"},
        {}, [&](pid_t pid) {
          child = pid;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          EXPECT_EQ(PortMapsOf(pid).size(), 1u);
          for (int s : end.signals) {
            kill(pid, s);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        });
    EXPECT_EQ(r.status, -1);
    // The remover ends a moment after the tool.
    for (int i = 0; i < 100 && !PortMapsOf(child).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(PortMapsOf(child), std::vector<std::string>{});
  }

  ProcessResult r = Zorvan({"--json", "io", "--device", dir.File("no-such-tty"), "01", "10"});
  EXPECT_EQ(r.status, 4);
  const std::string why = JsonOf(r).value("why", "");
  EXPECT_NE(why.find("Устройства " + dir.File("no-such-tty") + " нет в системе"), std::string::npos)
      << why;
  EXPECT_EQ(why.find("ссылк"), std::string::npos) << why;

  // The stored port is COM5, the reader's: its lock held, a device that is
  // not COM5 is still reached at once, and the reader's own device, named
  // as itself, waits for COM5's lock.
  const HeldPortLock held(dir.File("locks"), kPort);
  const LineOfTheTest other;
  r = Zorvan({"--json", "io", "--device", other.Device(), "--timeout", "50", "--port-timeout",
              "200", "01", "10"});
  EXPECT_EQ(JsonOf(r)["result_hex"], "FF") << r.out;  // the line of the test says nothing
  const std::string readerDevice = std::filesystem::read_symlink(dir.File("ports") + "/com5");
  r = Zorvan({"--json", "io", "--device", readerDevice, "--port-timeout", "200", "01", "10"});
  EXPECT_EQ(JsonOf(r)["result_hex"], "FB") << r.out;
  const json settings = JsonOf(Zorvan({"--json", "settings", "--device", readerDevice}));
  EXPECT_EQ(settings["com"]["value"], "5");
}

TEST_F(ZorvanTool, TheSimulatorRefusesAScenarioItCannotRead) {
  for (const std::string& file : {dir.Path().string(), dir.File("none")}) {
    const ProcessResult r = testing_support::RunProcess(
        ZORVAN_SIM_PATH, {"--scenario", file, "--com", "9", "--link-dir", dir.File("ports")},
        [] { alarm(10); });
    EXPECT_EQ(r.status, 2) << file << r.out;
    EXPECT_NE(r.err.find("cannot read " + file), std::string::npos) << r.err;
  }
}

TEST_F(ZorvanTool, ASecondCtrlCEndsAnExchangeThatWaitsLong) {
  const auto reader = Reader();
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult r =
      RunZorvan({"repeat", "--count", "5", "--timeout", "30000", "01", "40"}, {}, [](pid_t pid) {
        for (int i = 0; i < 2; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          kill(pid, SIGINT);
        }
      });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(r.status, -1) << "ended by the signal, not by the exchange's timeout: " << r.out;
}

TEST_F(ZorvanTool, ALogThatCannotBeOpenedSaysWhy) {
  const auto reader = Reader();
  mkfifo(dir.File("fifo").c_str(), 0644);
  const std::string busy = dir.File("busy.log");
  const int holder = open(busy.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const struct {
    std::string file, says;
  } cases[] = {
      {dir.Path().string(), "it is a folder"},
      {dir.File("fifo"), "it is no regular file"},
      {dir.File("none") + "/x.log", "the folder " + dir.File("none") + " does not exist"},
      {busy, "another program writes its exchange log to it"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Zorvan({"repeat", "--count", "1", "--log", c.file, "01", "10"});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.err.find("cannot open the log file " + c.file + ": " + c.says), std::string::npos)
        << r.err;
  }
  close(holder);
}

// Standard output on a full disk: the report is lost, so the run is no
// success whatever the exchange gave.
TEST_F(ZorvanTool, OutputThatCannotBeWrittenIsNoSuccess) {
  const auto reader = Reader();
  const std::vector<std::string> runs[] = {
      {"io", "01", "10"},
      {"--json", "io", "01", "10"},
      {"--json", "repeat", "--count", "2", "01", "10"},
      {"catalogue", "list"},
      {"catalogue", "export", "-"},
  };
  for (const auto& args : runs) {
    const ProcessResult r = RunZorvan(args, [] {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, STDOUT_FILENO);
    });
    EXPECT_EQ(r.status, 3) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("the output could not be written"), std::string::npos) << r.err;
  }
}

// The user's locale, as the terminal takes it: the log's dates in its
// form, its language for the texts; a locale that cannot show Cyrillic
// gets the English texts.
TEST_F(ZorvanTool, TheLocaleGivesTheDatesAndTheLanguage) {
  const auto reader = Reader();
  const struct {
    std::string locale, datePattern;
  } cases[] = {{"ru_RU.UTF-8", R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"},
               {"C", R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale.c_str(), 1);
    const std::string log = dir.File(c.locale + ".log");
    EXPECT_EQ(Zorvan({"repeat", "--count", "1", "--log", log, "01", "10"}).status, 0);
    const std::string first = ReadFile(log).substr(0, ReadFile(log).find('\r'));
    EXPECT_TRUE(std::regex_search(first, std::regex(c.datePattern))) << first;
  }
  setenv("LC_ALL", "C", 1);
  ProcessResult r = Zorvan({"io", "01", "10"});
  EXPECT_NE(r.out.find("00 - The command succeeded."), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  r = Zorvan({"--lang", "ru", "io", "01", "10"});
  EXPECT_NE(r.out.find("00 - The command succeeded."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("zorvan: warning: the locale C cannot show the Russian texts"),
            std::string::npos)
      << r.err;
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  r = Zorvan({"io", "01", "10"});
  EXPECT_NE(r.out.find("00 - Команда выполнена успешно."), std::string::npos) << r.out;

  // One language per run: the reasons too.
  const std::string gone = dir.File("gone");
  for (const auto& [lang, says] :
       {std::pair<std::string, std::string>{"en", "There is no device " + gone},
        {"ru", "Устройства " + gone + " нет в системе"}}) {
    const json j = JsonOf(Zorvan({"--json", "--lang", lang, "io", "--device", gone, "01", "10"}));
    EXPECT_NE(j.value("why", "").find(says), std::string::npos) << j;
    EXPECT_EQ(j.value("text", "").find(lang == "en" ? "Не" : "Can"), std::string::npos) << j;
  }
}

TEST_F(ZorvanTool, SettingsSayWhereEachValueComesFrom) {
  const ProcessResult r = Zorvan({"--json", "settings", "--baud", "19200"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = JsonOf(r);
  EXPECT_EQ(j["com"]["value"], "5");
  EXPECT_NE(j["com"]["source"].get<std::string>().find(MachineStore()), std::string::npos);
  EXPECT_EQ(j["baud"]["value"], "19200");
  EXPECT_EQ(j["baud"]["source"], "option --baud");
  EXPECT_EQ(j["byte-timeout"]["value"], "100 ms");
  EXPECT_EQ(j["byte-timeout"]["source"], "default");
  EXPECT_EQ(j["timeout"]["value"], "200 ms");
}

// A user with neither XDG_CONFIG_HOME nor HOME has no store of his own:
// zorvan settings says so, and an exchange goes on with the defaults in its
// place, as with a store not yet written, making nothing in /.config or
// below the folder it was started in.
TEST_F(ZorvanTool, AUserWithoutAFolderOfSettingsIsToldAndExchangesStillWork) {
  const auto reader = Reader();
  const bool rootConfigBefore = access("/.config/zorvan", F_OK) == 0;
  mkdir(dir.File("work").c_str(), 0755);
  const auto withoutUserFolder = [&] {
    unsetenv("ZORVAN_USER_STORE");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    if (chdir(dir.File("work").c_str()) != 0) _exit(126);
  };
  ProcessResult r =
      testing_support::RunProcess(ZORVAN_PATH, {"--json", "settings"}, withoutUserFolder);
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = JsonOf(r);
  EXPECT_EQ(j["user-store"]["value"], "");
  EXPECT_NE(j["user-store"]["source"].get<std::string>().find("XDG_CONFIG_HOME"), std::string::npos)
      << r.out;

  r = testing_support::RunProcess(ZORVAN_PATH, {"io", "01", "10"}, withoutUserFolder);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("work")));
  EXPECT_EQ(access("/.config/zorvan", F_OK) == 0, rootConfigBefore);
}

// A command left without its values (a function added under it after
// another program deleted it) is listed with the others and warned of; it
// is not exported with values made up.
// A 1200-baud reader whose 200 data bytes need longer than the answer
// timeout (a byte every 9 ms): the command line gives the terminal's reason,
// in either language.
TEST_F(ZorvanTool, AnAnswerThatStopsHalfWaySaysWhy) {
  std::string data;
  for (int i = 0; i < 200; ++i) data += " " + zterm::StrToHex({static_cast<std::uint8_t>(i)});
  std::ofstream(dir.File("scenario")) << "50 data" << data << " gap=9\n";
  const auto reader = Reader();
  ProcessResult r = Zorvan({"io", "--baud", "1200", "--timeout", "1500", "01", "50"});
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.out.find("result    FF - Считыватель не обнаружен."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" байт кадра без конца (FE) за 1,5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("истекло «Время ожидания ответа» (1500 мс). При 1200 бит/с"),
            std::string::npos)
      << r.out;
  // The rest of that answer must not meet the next exchange.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  r = Zorvan({"--lang", "en", "--json", "io", "--baud", "1200", "--timeout", "1500", "01", "50"});
  const json j = JsonOf(r);
  const std::string why = j.value("why", "");
  EXPECT_NE(why.find(" of a frame without its end (FE) came in 1.5"), std::string::npos) << why;
  EXPECT_NE(why.find("Raise the answer timeout, for example to "), std::string::npos) << why;
}

TEST_F(ZorvanTool, ADamagedEntryIsListedWithAWarning) {
  WriteMachineStore(std::string(kCatalogue) +
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\70]\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\70\\01]\r\n"
                    "\"Name\"=\"Сирота\"\r\n\"ParamLen\"=dword:00000000\r\n");
  ProcessResult r = Zorvan({"catalogue", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("70 (повреждена: нет значения «ParamLen»)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   01 Сирота"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("warning: the stored catalogue's команда 70 is damaged"), std::string::npos)
      << r.err;
  r = Zorvan({"--json", "catalogue", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(JsonOf(r).back().value("damaged", ""), "") << "the last is the function, whole";
  r = Zorvan({"catalogue", "export", dir.File("out.reg")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("повреждена команда 70"), std::string::npos) << r.err;
}

TEST_F(ZorvanTool, CatalogueExportsAndImportsWholeOrNotAtAll) {
  const std::string file = dir.File("catalogue.reg");
  ASSERT_EQ(Zorvan({"catalogue", "export", "--utf16", file}).status, 0);
  EXPECT_EQ(ReadFile(file).substr(0, 2), "\xFF\xFE");
  const std::string listed = Zorvan({"catalogue", "list"}).out;
  EXPECT_NE(listed.find("   02 Запись  [2 parameter byte(s)]"), std::string::npos) << listed;

  // Into an empty catalogue: everything is added.
  WriteMachineStore("");
  ProcessResult r = Zorvan({"catalogue", "import", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("4 to add, 0 to change, 0 unchanged"), std::string::npos) << r.out;
  EXPECT_EQ(Zorvan({"catalogue", "list"}).out, listed);

  // A file that would change an entry is refused whole unless --replace.
  const std::string changed = dir.File("changed.reg");
  std::ofstream(changed, std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\10]\r\n"
         "\"Name\"=\"Версия 2\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\50]\r\n"
         "\"Name\"=\"Новая\"\r\n\"ParamLen\"=dword:00000001\r\n";
  const std::string before = ReadFile(MachineStore());
  r = Zorvan({"catalogue", "import", changed});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("would change 1 entries"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(MachineStore()), before);
  EXPECT_EQ(Zorvan({"catalogue", "import", "--replace", "--dry-run", changed}).status, 0);
  EXPECT_EQ(ReadFile(MachineStore()), before);
  EXPECT_EQ(Zorvan({"catalogue", "import", "--replace", changed}).status, 0);
  const std::string now = Zorvan({"catalogue", "list"}).out;
  EXPECT_NE(now.find("10 Версия 2"), std::string::npos) << now;
  EXPECT_NE(now.find("50 Новая  [1 parameter byte(s)]"), std::string::npos) << now;

  // What cannot be a catalogue file is refused with the reason, never read
  // without end (/dev/zero) and never a crash (a folder).
  const std::string stored = ReadFile(MachineStore());
  const struct {
    std::string file, says;
  } unusable[] = {
      {dir.Path().string(), "cannot read " + dir.Path().string() + ": it is a folder"},
      {dir.File("none.reg"), "cannot read " + dir.File("none.reg") + ": No such file"},
      {"/dev/zero", "cannot read /dev/zero: it is no regular file"},
      // A FIFO nobody writes would be waited for without end.
      {dir.File("fifo"), "cannot read " + dir.File("fifo") + ": it is a FIFO"},
  };
  mkfifo(dir.File("fifo").c_str(), 0600);
  for (const auto& c : unusable) {
    r = RunZorvan({"catalogue", "import", c.file}, [] { alarm(20); });
    EXPECT_EQ(r.status, 3) << c.file;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(MachineStore()), stored);
  r = RunZorvan({"catalogue", "export", dir.File("fifo")}, [] { alarm(20); });
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("cannot write " + dir.File("fifo") + ": it is a FIFO"), std::string::npos)
      << r.err;

  // A broken file changes nothing and says where it is broken.
  std::ofstream(changed, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\nbad\r\n";
  r = Zorvan({"catalogue", "import", changed});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("строка 3"), std::string::npos) << r.err;
}

// A TCP port in the reader's namespace that takes no connection and says
// nothing, as a host behind a firewall that drops them: its listener's
// queue is full, so the system drops every further request to connect.
class SilentTcpPort {
 public:
  SilentTcpPort(const testing_support::ReaderNamespace& ns, int port) {
    const std::string nsFile = "/var/run/netns/" + ns.Name();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ns.Reader().c_str(), &address.sin_addr);
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // A socket belongs to the namespace it was made in.
      const int netns = open(nsFile.c_str(), O_RDONLY);
      if (netns < 0 || setns(netns, CLONE_NEWNET) != 0) _exit(1);
      const auto* peer = reinterpret_cast<const sockaddr*>(&address);
      const int listener = socket(AF_INET, SOCK_STREAM, 0);
      const int filler = socket(AF_INET, SOCK_STREAM, 0);
      if (listener < 0 || filler < 0 || bind(listener, peer, sizeof address) != 0 ||
          listen(listener, 0) != 0 || connect(filler, peer, sizeof address) != 0 ||
          write(ready[1], "r", 1) != 1) {
        _exit(1);
      }
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ok_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~SilentTcpPort() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  SilentTcpPort(const SilentTcpPort&) = delete;
  SilentTcpPort& operator=(const SilentTcpPort&) = delete;
  bool Ready() const { return ok_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// The system's own connect timeout is minutes; the answer's timeout bounds
// the exchange instead, and the port failure says why.
TEST_F(ZorvanTool, ATcpReaderThatTakesNoConnectionEndsByTheTimeout) {
  testing_support::ReaderNamespace ns;
  if (!ns.Available()) GTEST_SKIP() << ns.Why();
  const int port = 40000 + static_cast<int>(getpid() % 20000);
  const SilentTcpPort silent(ns, port);
  ASSERT_TRUE(silent.Ready());
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult r =
      RunZorvan({"--json", "io", "--tcp", ns.Reader() + ":" + std::to_string(port), "--timeout",
                 "500", "01", "10"},
                [] { alarm(30); });
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_GE(took, std::chrono::milliseconds(490));
  EXPECT_LT(took, std::chrono::seconds(10));
  const json j = JsonOf(r);
  EXPECT_EQ(j["result_hex"], "FE");
  EXPECT_NE(j.value("why", "").find("не принимает его в пределах тайм-аута"), std::string::npos)
      << j;
}

// The same exchanges over TCP and UDP, with the reader in a network
// namespace of its own.
TEST_F(ZorvanTool, IoAndScanOverTcpAndUdp) {
  testing_support::ReaderNamespace ns;
  if (!ns.Available()) GTEST_SKIP() << ns.Why();
  for (const std::string proto : {"--tcp", "--udp"}) {
    SCOPED_TRACE(proto);
    const int port = 40000 + static_cast<int>(getpid() % 20000);
    Simulator reader({"--quiet", "--scenario", dir.File("scenario"), proto, std::to_string(port),
                      "--address", "01,03"},
                     {"ip", "netns", "exec", ns.Name()});
    const std::string endpoint = ns.Reader() + ":" + std::to_string(port);
    ProcessResult r = Zorvan({"--json", "io", proto, endpoint, "01", "Настройки", "Чтение"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JsonOf(r)["data"], "00 11 22 33");
    r = Zorvan({"--json", "scan", proto, endpoint, "--from", "01", "--to", "05", "--timeout", "200",
                "10"});
    const json scanned = JsonOf(r);
    std::vector<std::string> found;
    for (const json& e : scanned["answered"]) found.push_back(e["address"]);
    EXPECT_EQ(found, (std::vector<std::string>{"01", "03"})) << r.out << r.err;
    r = Zorvan({"--json", "repeat", proto, endpoint, "--count", "200", "01", "10"});
    EXPECT_EQ(JsonOf(r)["results"]["00"]["count"], 200) << r.out << r.err;
  }
}

}  // namespace

// What is no scenario is refused at once: /dev/zero would fill the memory,
// a FIFO wait for a writer for ever.
TEST_F(ZorvanTool, TheSimulatorRefusesAScenarioThatIsNoRegularFile) {
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {std::string("/dev/zero"), fifo}) {
    const ProcessResult r = testing_support::RunProcess(
        ZORVAN_SIM_PATH, {"--scenario", file, "--com", "9", "--link-dir", dir.File("ports")},
        [] { alarm(10); });
    EXPECT_EQ(r.status, 2) << file << r.out;
    EXPECT_NE(r.err.find("cannot read " + file + ": it is not a regular file"), std::string::npos)
        << r.err;
  }
}

// Names need not be unique in a catalogue (a copy of an entry, an import
// from another reader's): the first entry of a shared name could be the
// wrong command, a write where a read was meant. Such a name is refused
// with the codes that tell the entries apart.
TEST_F(ZorvanTool, ANameTwoEntriesShareIsRefusedWithTheirCodes) {
  WriteMachineStore("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n\"ComPort\"=dword:0000000" +
                    std::to_string(kPort) + "\r\n\r\n" + kCatalogue +
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\11]\r\n"
                    "\"Name\"=\"Версия\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\03]\r\n"
                    "\"Name\"=\"Запись\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"io", "01", "Версия"}, "\"Версия\" names more than one entry: 10 Версия, 11 Версия"},
      {{"io", "01", "Настройки", "Запись", "12", "34"},
       "\"Запись\" names more than one entry: 02 Запись, 03 Запись"},
      {{"decode", "Версия", "12"}, "\"Версия\" names more than one entry"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = Zorvan(c.args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Each entry is still reached by its code.
  auto reader = Reader();
  EXPECT_EQ(Zorvan({"io", "01", "11"}).status, 1);
  EXPECT_EQ(Zorvan({"io", "01", "Настройки", "02", "12", "34"}).status, 1);
}
