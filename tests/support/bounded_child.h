#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "child_process.h"

namespace testing_support {

// Runs body in a child and gives its exit code, or -1 when it has not
// ended within the seconds given (it is killed then): a call that blocks
// must fail the test, not hang it, nor outlive it.
inline int WithinSeconds(int seconds, const std::function<int()>& body) {
  const pid_t pid = ForkTiedChild();
  if (pid == 0) _exit(body());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

}  // namespace testing_support
