#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "other_program.h"
#include "serial_fixture.h"

namespace testing_support {

constexpr char kScenario[] = "10 data 12 34\n";

enum class Who { Root, DialoutUser };

inline const char* WhoName(Who who) { return who == Who::Root ? "Root" : "DialoutUser"; }

inline long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The simulated reader on a pseudo-terminal that the group dialout may use,
// as a real port is, and exchanges run either as root or as an ordinary
// user of that group.
class SharedLine : public SerialLine {
 protected:
  void StartSharedReader(Who who, const std::string& scenario = kScenario) {
    if (who == Who::Root && ::geteuid() != 0)
      GTEST_SKIP() << "needs root (CI runs the tests as root)";
    // The user must reach the port map and the lock folder, as on a real
    // machine.
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(dir.File("locks").c_str(), 01777);
    who_ = who;
    sim = StartReader({}, scenario);
    device = std::filesystem::canonical(dir.File("ports/com7"));
    OpenToDialout(device);
  }

  // One exchange as the chosen user, in a process of its own.
  pid_t StartExchange() {
    return StartProcess(who_ == Who::DialoutUser, [this] { return Io(0x10).code; });
  }

  // The same, waited for: its result and how long it took.
  std::pair<int, long long> Exchange() {
    const auto start = std::chrono::steady_clock::now();
    const int code = ExitCode(StartExchange());
    return {code, MsSince(start)};
  }

  // Links another port number to the same line.
  void AlsoAs(int comPort) {
    std::filesystem::create_symlink(device, dir.File("ports/com" + std::to_string(comPort)));
  }

  Who who_ = Who::Root;
  std::unique_ptr<Simulator> sim;
  std::string device;
};

}  // namespace testing_support
