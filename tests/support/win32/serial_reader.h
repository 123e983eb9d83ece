#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sandbox_stores.h"

namespace testing_support {

// A simulated reader on COM<com>, answering as scenario says (with the
// simulator's further options). A Windows program cannot start the Linux
// simulator and stop it again, so it asks the reader server that the test
// program's CTest fixture runs (tests/win32/reader_server.py), through
// files in the folder ZORVAN_WINE_READER_SERVER names: the server starts
// the simulator on a pseudo-terminal that Wine opens as COM<com> and ends
// it when this goes.
class SerialReader {
 public:
  SerialReader(const TerminalSandbox& sandbox, int com, const std::string& scenario,
               const std::vector<std::string>& options = {}) {
    const char* folder = std::getenv("ZORVAN_WINE_READER_SERVER");
    if (!folder || !*folder)
      throw std::runtime_error("no reader server: ZORVAN_WINE_READER_SERVER");
    base_ = std::string(folder) + "\\" + std::to_string(ThisProcessId()) + "-" +
            std::to_string(++count_);
    const std::string file = sandbox.File("scenario-com" + std::to_string(com));
    std::ofstream(file, std::ios::binary) << scenario;
    {
      std::ofstream args(base_ + ".tmp", std::ios::binary);
      args << "--com\n" << com << "\n--scenario\n" << file << "\n";
      for (const std::string& option : options) args << option << "\n";
    }
    // Whole or not at all: the server takes only .args files.
    std::filesystem::rename(base_ + ".tmp", base_ + ".args");
    if (!AppearsWithin(".ready", 15000)) {
      std::ifstream why(base_ + ".failed");
      throw std::runtime_error("the reader on COM" + std::to_string(com) + " did not start: " +
                               std::string(std::istreambuf_iterator<char>(why), {}));
    }
    WaitFor("ready", 1000);
  }

  ~SerialReader() {
    std::ofstream(base_ + ".stop").close();
    // The next test may link the same COM number.
    AppearsWithin(".stopped", 5000);
  }

  SerialReader(const SerialReader&) = delete;
  SerialReader& operator=(const SerialReader&) = delete;

  // Reads report lines until one starts with prefix; false on timeout.
  bool WaitFor(const std::string& prefix, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::ifstream out(base_ + ".out", std::ios::binary);
      std::string line;
      std::size_t seen = 0;
      while (std::getline(out, line)) {
        // A line is whole once its newline came.
        if (out.eof()) break;
        if (seen++ < lines_.size()) continue;
        lines_.push_back(line);
        if (line.rfind(prefix, 0) == 0) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Every report line read so far.
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  bool AppearsWithin(const char* suffix, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::filesystem::exists(base_ + suffix)) {
      if (std::filesystem::exists(base_ + ".failed")) return false;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  static inline int count_ = 0;
  std::string base_;
  std::vector<std::string> lines_;
};

}  // namespace testing_support
