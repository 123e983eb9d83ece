#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "simulator.h"
#include "store_fixture.h"
#include "tool_process.h"
#include "zorvan_json.h"

namespace testing_support {

// zorvan as a process against the simulator on a pseudo-terminal, with the
// stores, the port map, the locks and the scenario in the test's own
// folder. The stored settings reach COM<port> with a short timeout, so
// that silence costs little; catalogue is the machine store's entries.
class ZorvanToolTest : public StoreTest {
 protected:
  ZorvanToolTest(int port, const std::string& catalogue, const std::string& scenario)
      : port_(port) {
    mkdir(dir.File("ports").c_str(), 0755);
    mkdir(dir.File("locks").c_str(), 0755);
    setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
    setenv("ZORVAN_LOCK_DIR", dir.File("locks").c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::ofstream(dir.File("scenario")) << scenario;
    WriteMachineStore(
        "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n"
        "\"ComPort\"=dword:" +
        Dword(port) +
        "\r\n"
        "\"ReadTotalTimeout\"=dword:000000c8\r\n\r\n" +
        catalogue);
  }

  // Whether the simulator reports each request on its output (Lines()).
  enum class Reports { Nothing, Requests };

  // The simulated reader on the stored port, answering from the scenario.
  std::unique_ptr<Simulator> Reader(std::vector<std::string> args = {},
                                    Reports reports = Reports::Nothing) {
    if (reports == Reports::Nothing) args.push_back("--quiet");
    args.insert(args.end(), {"--scenario", dir.File("scenario"), "--com", std::to_string(port_),
                             "--link-dir", dir.File("ports")});
    return std::make_unique<Simulator>(args);
  }

  // A file of the test's folder with text in it; its path.
  std::string File(const std::string& name, const std::string& text) {
    std::ofstream(dir.File(name)) << text;
    return dir.File(name);
  }

  // zorvan with args. What it prints as JSON is checked against the docs'
  // schema when the test ends (but for a usage mistake, status 2, which
  // prints none).
  ProcessResult RunZorvan(const std::vector<std::string>& args,
                          const std::function<void()>& inChild = {},
                          const std::function<void(pid_t)>& afterStart = {}) {
    ProcessResult r = RunProcess(ZORVAN_PATH, args, inChild, afterStart);
    const std::string kind = ZorvanJsonKind(args);
    if (!kind.empty() && r.status >= 0 && r.status != 2) jsonCheck_.Add(kind, r.out);
    return r;
  }
  ProcessResult Zorvan(const std::vector<std::string>& args) { return RunZorvan(args); }

  void TearDown() override { EXPECT_EQ(jsonCheck_.Failures(), ""); }

  static nlohmann::json JsonOf(const ProcessResult& r) {
    try {
      return nlohmann::json::parse(r.out);
    } catch (const nlohmann::json::exception&) {
      ADD_FAILURE() << "no JSON in: " << r.out << r.err;
      return nlohmann::json::object();
    }
  }

  const int port_;
  ZorvanJsonCheck jsonCheck_;

 private:
  static std::string Dword(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
  }
};

}  // namespace testing_support
