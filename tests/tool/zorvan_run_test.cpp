// zorvan run as a process, against the simulator on a pseudo-terminal that
// answers from a scenario with faults, with stores in files of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "simulator.h"
#include "store_fixture.h"
#include "tool_process.h"
#include "zorvan_tool_fixture.h"

using nlohmann::json;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::Simulator;

namespace {

constexpr int kPort = 6;

const char kCatalogue[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\10]\r\n"
    "\"Name\"=\"Версия\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20]\r\n"
    "\"Name\"=\"Настройки\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\01]\r\n"
    "\"Name\"=\"Чтение\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\20\\02]\r\n"
    "\"Name\"=\"Запись\"\r\n\"ParamLen\"=dword:00000002\r\n\r\n";

// 11 answers a wrong byte, 12 with a bad checksum, 13 late, 20 02 a
// status, 40 not at all.
const char kScenario[] =
    "10 data 12 34\n"
    "11 data 12 35\n"
    "12 data 12 34 badsum\n"
    "13 data 01 delay=80\n"
    "20 01 data 00 11 22 33\n"
    "20 02 status NACK2\n"
    "40 status ACK silence\n"
    "* status ACK\n";

const char kAllPass[] = R"(# every step passes
[[step]]
name = "version"
command = "Версия"
expect.data = "12 34"

[[step]]
command = "Настройки"
function = "Чтение"
expect = { data = "00 10 20 30", mask = "FF F0 F0 F0" }

[[step]]
command = "20"
function = "02"
params = "12 34"
expect.result = "any status"

[[step]]
raw = "50 ${serial}"
repeat = 2
expect.result = "ACK"
)";

// Each line of out as a JSON document.
std::vector<json> Lines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    try {
      lines.push_back(json::parse(line));
    } catch (const json::exception&) {
      ADD_FAILURE() << "no JSON: " << line;
    }
  }
  return lines;
}

// xmllint's verdict on a JUnit report against the schema CI systems read.
ProcessResult Validate(const std::string& report) {
  return testing_support::RunProcess("/usr/bin/xmllint",
                                     {"--noout", "--schema", JUNIT_SCHEMA, report});
}

class ZorvanRun : public testing_support::ZorvanToolTest {
 protected:
  ZorvanRun()
      : ZorvanToolTest(kPort, kCatalogue, kScenario), reader(Reader({}, Reports::Requests)) {}

  // zorvan with args; what it prints as JSON is checked against the docs'
  // schema when the test ends.
  ProcessResult Zorvan(const std::vector<std::string>& args,
                       const std::function<void(pid_t)>& afterStart = {}) {
    return RunZorvan(args, {}, afterStart);
  }

  ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    return Zorvan(args);
  }

  // The requests the reader has seen so far.
  std::vector<std::string> Requests() {
    reader->WaitFor("no such line", 300);
    std::vector<std::string> requests;
    for (const std::string& line : reader->Lines()) {
      if (line.rfind("request ", 0) == 0) requests.push_back(line.substr(8));
    }
    return requests;
  }

  std::unique_ptr<Simulator> reader;
};

// The sample catalogue's entries, with their layouts, without its port.
std::string SampleCatalogue() {
  const std::string store = ReadFile(ZORVAN_SAMPLE_STORE);
  return store.substr(store.find("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands]"));
}

// The sample sequences with the sample catalogue and the sample reader of
// scripts/run.
class ZorvanRunSample : public testing_support::ZorvanToolTest {
 protected:
  ZorvanRunSample() : ZorvanToolTest(kPort, SampleCatalogue(), ReadFile(ZORVAN_SAMPLE_SCENARIO)) {}

  static std::string Sample(const std::string& name) {
    return std::string(ZORVAN_SAMPLE_SEQUENCES) + "/" + name;
  }
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace

TEST_F(ZorvanRunSample, TypedFieldsPassOrEachNamesTheFieldThatDiffers) {
  {
    const auto reader = Reader();
    const ProcessResult r = Zorvan({"--json", "run", Sample("fields.toml")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"passed\":3"), std::string::npos) << r.out;
  }
  // The reader's answers change: the settings' mode, ready bit and limit,
  // and the report has one row where two are expected.
  std::string scenario = ReadFile(ZORVAN_SAMPLE_SCENARIO);
  scenario = Replaced(scenario, "20 01 data 00 11 22 33", "20 01 data 01 10 00 05");
  scenario = Replaced(scenario, "30 AA data 0A 0B 0C 0D", "30 AA data 0A 0B");
  File("scenario", scenario);
  const auto reader = Reader();
  const std::string junit = dir.File("fields.xml");
  const ProcessResult text = Zorvan({"run", "--junit", junit, Sample("fields.toml")});
  EXPECT_EQ(text.status, 9) << text.out << text.err;
  // The answer's fields as zorvan io shows them, then what differs.
  EXPECT_NE(text.out.find("  field     mode = вкл (1)\n  field     flags = тест (0x10)\n"
                          "  field     limit = 5\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  differs   поле mode: ожидалось выкл, получено вкл (1)\n"
                          "  differs   поле flags: ожидалось +готов, получено тест (0x10)\n"
                          "  differs   поле limit: ожидалось 1000..9000, получено 5\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  differs   поле rows[1].id: ожидалось 12, а в ответе его нет (байт "
                          "данных: 2)\n  differs   поле rows[1].value"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("3 exchange(s), 1 passed, 2 failed, 0 not run"), std::string::npos);
  EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
  EXPECT_NE(ReadFile(junit).find("<failure message=\"поле mode: ожидалось выкл, получено вкл "
                                 "(1); поле flags:"),
            std::string::npos)
      << ReadFile(junit);

  const ProcessResult j = Zorvan({"--json", "--lang", "en", "run", Sample("fields.toml")});
  const std::vector<json> lines = Lines(j.out);
  ASSERT_EQ(lines.size(), 4u) << j.out;
  EXPECT_EQ(lines[0]["field_differences"], json::array());
  EXPECT_EQ(lines[0]["fields"], json::parse(R"({"major": 18, "minor": 52})"));
  EXPECT_EQ(lines[1]["field_differences"], json::parse(R"j([
      {"field": "mode", "expected": "выкл", "got": "вкл (1)"},
      {"field": "flags", "expected": "+готов", "got": "тест (0x10)"},
      {"field": "limit", "expected": "1000..9000", "got": "5"}])j"));
  EXPECT_EQ(lines[2]["field_differences"], json::parse(R"([
      {"field": "rows[1].id", "expected": "12", "got": null},
      {"field": "rows[1].value", "expected": ">= 10", "got": null},
      {"field": "rows", "expected": "count = 2", "got": "count = 1"}])"));
  EXPECT_EQ(lines[2]["differences"][0],
            "field rows[1].id: expected 12, but the answer has no such field (2 data byte(s))");
}

TEST_F(ZorvanRunSample, AFieldTheLayoutHasNotIsRefusedBeforeAnythingIsSent) {
  const auto reader = Reader({}, Reports::Requests);
  const std::string file = File("typo.toml",
                                "[[step]]\ncommand = \"Версия\"\n[step.expect.fields]\n"
                                "major = 0x12\nminr = 0x34\n");
  const ProcessResult r = Zorvan({"run", file});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvan: " + file +
                       ":5: expect.fields: в разметке ответа нет поля \"minr\" (есть: major, "
                       "minor)\n");
  reader->WaitFor("no such line", 300);
  for (const std::string& line : reader->Lines()) EXPECT_NE(line.rfind("request ", 0), 0u) << line;
}

TEST_F(ZorvanRun, AllStepsPassWithExitZeroAndEveryReport) {
  const std::string file = File("pass.toml", kAllPass);
  const std::string junit = dir.File("report.xml");
  const ProcessResult r = Run({"--junit", junit, file});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PASS  step 1 version, line 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PASS  step 4 (2 of 2), line 18"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": 5 exchange(s), 5 passed, 0 failed, 0 not run, in "), std::string::npos)
      << r.out;
  EXPECT_EQ(Requests().size(), 5u);

  const ProcessResult valid = Validate(junit);
  EXPECT_EQ(valid.status, 0) << valid.err << ReadFile(junit);
  const std::string xml = ReadFile(junit);
  EXPECT_NE(xml.find("tests=\"4\" failures=\"0\" errors=\"0\" skipped=\"0\""), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<testcase name=\"1 version\""), std::string::npos) << xml;

  const ProcessResult j = Zorvan({"--json", "run", file});
  EXPECT_EQ(j.status, 0);
  const std::vector<json> lines = Lines(j.out);
  ASSERT_EQ(lines.size(), 6u) << j.out;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[i]["type"], "step");
    EXPECT_EQ(lines[i]["verdict"], "pass");
    EXPECT_TRUE(lines[i]["differences"].empty());
  }
  EXPECT_EQ(lines[1]["data"], "00 11 22 33");
  EXPECT_EQ(lines[2]["result_hex"], "02");
  // The serial number steps between the repeats, from where the run
  // before (from none stored: 0) left it.
  EXPECT_EQ(lines[3]["data_sent"], "02 00 00 00");
  EXPECT_EQ(lines[4]["data_sent"], "03 00 00 00");
  EXPECT_EQ(lines[5]["type"], "summary");
  EXPECT_EQ(lines[5]["passed"], 5);
  EXPECT_EQ(lines[5]["exit_status"], 0);
}

// Numbers from the store go on in the next run, as the helper window's
// do: a second run never gives the first run's numbers again. A file's own
// first number leaves the store alone; a store that cannot take the number
// fails the run with the reason.
TEST_F(ZorvanRun, StoredSerialNumbersGoOnInTheNextRun) {
  const std::string stored = File(
      "stored.toml", "[[step]]\nraw = \"50 ${serial}\"\nrepeat = 2\nexpect.result = \"ACK\"\n");
  const std::string own = File("own.toml",
                               "[run]\nserial = \"000000A0\"\n[[step]]\nraw = \"50 "
                               "${serial}\"\nexpect.result = \"ACK\"\n");
  std::ofstream(UserStore(), std::ios::binary)
      << "Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Tullo\\Z_Term]\r\n\"Serial\"=dword:00000001\r\n"
         "\"Serial1\"=dword:0000fffe\r\n\r\n";
  std::vector<std::string> sent;
  for (const std::string& file : {stored, stored, own, stored}) {
    const ProcessResult r = Zorvan({"--json", "run", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const json& line : Lines(r.out)) {
      if (line["type"] == "step") sent.push_back(line["data_sent"]);
    }
  }
  EXPECT_EQ(sent,
            (std::vector<std::string>{"FE FF 01 00", "FF FF 01 00", "00 00 02 00", "01 00 02 00",
                                      "A0 00 00 00", "02 00 02 00", "03 00 02 00"}));
  const std::string store = ReadFile(UserStore());
  EXPECT_NE(store.find("\"Serial\"=dword:00000002\r\n\"Serial1\"=dword:00000004"),
            std::string::npos)
      << store;

  // A store that cannot be written (a folder where its file goes).
  std::filesystem::remove(UserStore());
  std::filesystem::create_directory(UserStore());
  const ProcessResult r = Run({stored});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("the serial number to go on from (2) could not be stored: "),
            std::string::npos)
      << r.err;
}

// Another terminal's helper window stores a higher number while a run
// pauses: the run's end must not put back its own lower one, or the next
// batch would give the numbers between again. (Should the other store come
// before the run reads the store, the run starts from it, which the same
// check passes.)
TEST_F(ZorvanRun, AHigherSerialNumberStoredDuringTheRunStays) {
  const auto store = [&](const char* low) {
    std::ofstream(UserStore(), std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\Tullo\\Z_Term]\r\n\"Serial\"=dword:00000000\r\n"
        << "\"Serial1\"=dword:" << low << "\r\n\r\n";
  };
  store("00000064");
  const std::string file =
      File("paused.toml",
           "[[step]]\nraw = \"50 ${serial}\"\nrepeat = 2\npause = 1500\nexpect.result = \"ACK\"\n");
  const ProcessResult r = Zorvan({"run", file}, [&](pid_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    store("000001f4");
  });
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string text = ReadFile(UserStore());
  const std::size_t at = text.find("\"Serial1\"=dword:");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GE(std::stoul(text.substr(at + 17, 8), nullptr, 16), 0x1f4u) << text;
}

// Each fault of the reader is a difference of its own, and the run ends 9.
TEST_F(ZorvanRun, EachDifferenceIsNamedAndFailsTheRun) {
  const struct {
    const char* step;
    const char* difference;
  } cases[] = {
      {"command = \"11\"\nexpect.data = \"12 34\"", "answer data byte 2: expected 34, got 35"},
      {"command = \"20\"\nfunction = \"02\"\nparams = \"00 00\"", "result: expected 00, got 02"},
      {"command = \"40\"", "result: expected 00, got FF"},
      {"command = \"12\"\nexpect.data = \"12 34\"", "result: expected 00, got F8"},
      {"command = \"13\"\ntime_limit = 20", "longer than the limit of 20 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string file = File("fault.toml", std::string("[[step]]\n") + c.step + "\n");
    const std::string junit = dir.File("fault.xml");
    const ProcessResult r = Zorvan({"--json", "--lang", "en", "run", "--junit", junit, file});
    EXPECT_EQ(r.status, 9) << r.out << r.err;
    const std::vector<json> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0]["verdict"], "fail");
    ASSERT_FALSE(lines[0]["differences"].empty());
    EXPECT_NE(lines[0]["differences"][0].get<std::string>().find(c.difference), std::string::npos)
        << lines[0]["differences"];
    EXPECT_EQ(lines[1]["failed"], 1);
    EXPECT_EQ(lines[1]["exit_status"], 9);
    EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
    EXPECT_NE(ReadFile(junit).find("<failure message=\""), std::string::npos);
  }
}

TEST_F(ZorvanRun, ADifferenceStopsTheRunOrGoesOn) {
  const std::string steps = R"(
[[step]]
command = "10"
[[step]]
name = "wrong byte"
command = "11"
expect.data = "12 34"
[[step]]
command = "10"
repeat = 2
)";
  const struct {
    const char* onDifference;
    std::size_t requests;
    const char* summary;
    const char* skipped;
  } cases[] = {
      {"stop", 2, "4 exchange(s), 1 passed, 1 failed, 2 not run", "skipped=\"1\""},
      {"go-on", 4, "4 exchange(s), 3 passed, 1 failed, 0 not run", "skipped=\"0\""},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onDifference);
    const std::string file = File(
        "stop.toml", std::string("[run]\non_difference = \"") + c.onDifference + "\"\n" + steps);
    const std::string junit = dir.File("stop.xml");
    const ProcessResult r = Run({"--junit", junit, file});
    EXPECT_EQ(r.status, 9);
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("stopped at step 2 wrong byte") != std::string::npos,
              std::string(c.onDifference) == "stop")
        << r.out;
    // What was not run was never sent.
    const std::size_t seen = Requests().size();
    EXPECT_EQ(seen - before, c.requests);
    before = seen;
    EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
    EXPECT_NE(ReadFile(junit).find(c.skipped), std::string::npos) << ReadFile(junit);
  }
}

TEST_F(ZorvanRun, ABadFileIsRefusedWithItsLineBeforeAnythingIsSent) {
  const std::string file = File("bad.toml",
                                "[[step]]\ncommand = \"10\"\n\n[[step]]\n"
                                "command = \"Настройки\"\nfunction = \"Стирание\"\n");
  const std::string junit = dir.File("bad.xml");
  const ProcessResult r = Zorvan({"--lang", "en", "run", "--junit", junit, file});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zorvan: " + file +
                       ":6: \"20 Настройки\": has no function \"Стирание\" (it has: 01 Чтение, "
                       "02 Запись)\n");
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
  EXPECT_NE(ReadFile(junit).find("errors=\"1\""), std::string::npos);

  // What only the connection's own checks find wrong is told with the
  // file's line and key too, not as an option the user never typed.
  const std::string host =
      File("host.toml", "[connection]\n\nudp = \"[::1]:5001\"\n[[step]]\ncommand = \"10\"\n");
  const ProcessResult noHost = Run({"--junit", junit, host});
  EXPECT_EQ(noHost.status, 2);
  EXPECT_EQ(noHost.err, "zorvan: " + host + ":3: udp: no IPv4 address for \"[::1]\"\n");
  EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
  EXPECT_NE(ReadFile(junit).find("type=\"refused\""), std::string::npos);
  EXPECT_TRUE(Requests().empty());

  // A file that is none is refused before it is read: a FIFO would hold
  // the run for good.
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  std::ofstream(dir.File("big.toml")) << std::string((1 << 20) + 1, '#');
  const struct {
    std::string file, why;
  } unreadable[] = {{dir.File("none.toml"), "no such file"},
                    {dir.File("fifo"), "not a regular file"},
                    {dir.Path().string(), "not a regular file"},
                    {dir.File("big.toml"), "larger than 1 MiB: no sequence file"}};
  for (const auto& u : unreadable) {
    const ProcessResult refused = Run({"--junit", junit, u.file});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.err, "zorvan: " + u.file + ": " + u.why + "\n");
    EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
  }
}

TEST_F(ZorvanRun, TheCommandLineConnectionWinsOverTheFiles) {
  // The file names a port nobody serves; --com names the reader's.
  const std::string file = File("elsewhere.toml",
                                "[connection]\ncom = 9\ntimeout = 300\n"
                                "[[step]]\ncommand = \"10\"\n");
  // A port that cannot be used is no difference of the reader's: the run
  // ends with the status zorvan io gives it, and the JUnit case is in error.
  const std::string junit = dir.File("nowhere.xml");
  const ProcessResult nowhere = Run({"--junit", junit, file});
  EXPECT_EQ(nowhere.status, 4) << nowhere.out << nowhere.err;
  EXPECT_NE(nowhere.out.find("stopped at step 1: the line or connection could not be used "
                             "(result FE)"),
            std::string::npos)
      << nowhere.out;
  EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
  const std::string xml = ReadFile(junit);
  EXPECT_NE(xml.find("tests=\"1\" failures=\"0\" errors=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("type=\"connection\">the line or connection could not be used: "),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("COM9"), std::string::npos) << xml;
  const ProcessResult r = Run({"--com", std::to_string(kPort), file});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("with COM6"), std::string::npos) << r.out;
}

TEST_F(ZorvanRun, CtrlCEndsAfterTheExchangeUnderWayAndReports) {
  const std::string file =
      File("long.toml", "[[step]]\ncommand = \"10\"\nrepeat = 100\npause = 100\n");
  const std::string junit = dir.File("long.xml");
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult r = Zorvan({"--json", "run", "--junit", junit, file}, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGINT);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(r.status, 130) << r.out << r.err;
  const std::vector<json> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  const json& summary = lines.back();
  EXPECT_EQ(summary["interrupted"], true);
  EXPECT_EQ(summary["passed"].get<std::size_t>(), lines.size() - 1);
  EXPECT_EQ(summary["not_run"].get<std::size_t>(), 100 - (lines.size() - 1));
  EXPECT_EQ(Requests().size(), lines.size() - 1);
  EXPECT_EQ(Validate(junit).status, 0) << ReadFile(junit);
  EXPECT_NE(ReadFile(junit).find("stopped by Ctrl+C"), std::string::npos);
}
