#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

// In a child just forked from parent (its getpid() before the fork): the
// child is killed when the thread that forked it ends. A test that aborts
// (qFatal, a crash, ctest's kill at its timeout) must not leave a
// simulator behind, or ctest waits on the pipe that simulator still holds.
// A parent gone before the signal was armed is seen by getppid: the child
// ends at once then. A change of user clears the signal, so it is armed
// after one.
inline void DieWithParent(pid_t parent) {
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) _exit(126);
}

// fork, with the child dying with this process (see DieWithParent): for a
// child that would otherwise wait for ever, holding what the test gave it.
inline pid_t ForkTiedChild() {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) DieWithParent(parent);
  return pid;
}

// Milliseconds from now to deadline, 0 once it has passed.
inline int MsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A program (argv[0], searched on PATH) in a process of its own, its
// standard output read from a pipe line by line as it comes; it dies with
// this process, and is ended (SIGTERM) when this goes away.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ForkTiedChild();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      ::execvp(cargv[0], cargv.data());
      _exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }

  ~ChildProcess() {
    // Closing the pipe first frees a child blocked on writing it.
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) EndBy(SIGTERM);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }

  // Waits up to timeoutMs for output and takes what has come; false on
  // timeout or at the end of the output.
  bool ReadSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  // The next whole line read so far, without its line end.
  std::optional<std::string> TakeLine() {
    const std::size_t nl = pending_.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    return line;
  }

  // Sends the child signal without waiting.
  void Signal(int signal) const { ::kill(pid_, signal); }

  // Waits for the child to end; its status as waitpid gives it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // Sends the child signal and waits for it to end.
  int EndBy(int signal) {
    Signal(signal);
    return Wait();
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

}  // namespace testing_support
