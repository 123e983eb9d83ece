#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "temp_dir.h"

namespace testing_support {

// Both settings stores in files of a fresh folder of their own.
class StoreTest : public testing::Test {
 protected:
  StoreTest() {
    setenv("ZORVAN_USER_STORE", UserStore().c_str(), 1);
    setenv("ZORVAN_MACHINE_STORE", MachineStore().c_str(), 1);
  }

  std::string UserStore() const { return dir.File("HKEY_CURRENT_USER.reg"); }
  std::string MachineStore() const { return dir.File("HKEY_LOCAL_MACHINE.reg"); }

  void WriteMachineStore(const std::string& body) {
    std::ofstream(MachineStore(), std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
        << body;
  }

  TempDir dir;
};

// Runs body in a child process as a user without rights to the test's
// files (nobody, when the tests run as root); its exit code.
inline int AsUnprivileged(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(99);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
