// A test that dies while it holds a simulator (qFatal aborts a window test;
// ctest kills one at its timeout) takes the simulator with it. Left running,
// the simulator would keep the test's output open, and ctest would wait on
// that output for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "child_process.h"
#include "simulator.h"

namespace {

using std::chrono::steady_clock;

// This process adopts the orphans of its descendants, so that it can wait
// for a grandchild once the child between them is gone.
class Adopting : public testing::Test {
 protected:
  Adopting() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Adopting() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // The status of pid once it ends within seconds (waitpid's), -1 if it
  // has not ended by then. It may not be this process's child yet: it is
  // adopted only once its parent is gone.
  static int EndOf(pid_t pid, int seconds) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(seconds);
    while (steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
};

// How the test dies: abort (qFatal, a failed assertion in Qt, an uncaught
// exception) or SIGKILL (ctest at the test's timeout, the OOM killer).
class DyingTest : public Adopting, public testing::WithParamInterface<int> {};

TEST_P(DyingTest, TakesItsSimulatorAlong) {
  int output[2], told[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
  const pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // The test's output is a pipe, as ctest gives it; the simulator
    // inherits its standard error.
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    testing_support::Simulator reader({"--quiet"});
    const pid_t simulator = reader.Pid();
    if (write(told[1], &simulator, sizeof simulator) != sizeof simulator) _exit(1);
    if (GetParam() == SIGABRT) std::abort();
    raise(GetParam());
    _exit(1);
  }
  close(output[1]);
  close(told[1]);
  pid_t simulator = -1;
  const bool heard = read(told[0], &simulator, sizeof simulator) == sizeof simulator;
  close(told[0]);
  int status = 0;
  waitpid(test, &status, 0);
  ASSERT_TRUE(heard) << "the test did not start its simulator";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;

  const int simulatorStatus = EndOf(simulator, 10);
  if (simulatorStatus == -1) kill(simulator, SIGKILL);
  ASSERT_NE(simulatorStatus, -1) << "the simulator outlived its test";
  EXPECT_TRUE(WIFSIGNALED(simulatorStatus) && WTERMSIG(simulatorStatus) == SIGKILL)
      << simulatorStatus;
  // Nobody holds the test's output any more: its reader sees the end.
  pollfd p{output[0], POLLIN, 0};
  char buf[4096];
  ssize_t n = 1;
  while (n > 0 && poll(&p, 1, 5000) == 1) n = read(output[0], buf, sizeof buf);
  EXPECT_EQ(n, 0) << "the test's output is still open";
  close(output[0]);
}

INSTANTIATE_TEST_SUITE_P(Deaths, DyingTest, testing::Values(SIGABRT, SIGKILL),
                         [](const auto& c) { return c.param == SIGABRT ? "Abort" : "Kill"; });

// A parent that dies between the fork and the arming of the death signal
// sends none: the child sees that it was adopted and ends at once.
TEST_F(Adopting, AChildWhoseParentDiedBeforeItArmedTheSignalEnds) {
  int told[2];
  ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
  const pid_t middle = fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
      while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      testing_support::DieWithParent(parent);
      _exit(0);
    }
    if (write(told[1], &child, sizeof child) != sizeof child) _exit(1);
    _exit(0);
  }
  close(told[1]);
  pid_t child = -1;
  const bool heard = read(told[0], &child, sizeof child) == sizeof child;
  close(told[0]);
  waitpid(middle, nullptr, 0);
  ASSERT_TRUE(heard);
  const int status = EndOf(child, 10);
  if (status == -1) kill(child, SIGKILL);
  ASSERT_NE(status, -1) << "the orphan kept running";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 126) << status;
}

}  // namespace
