#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "zorvan_json.h"

namespace testing_support {

// Its output matches the schema of zorvan's JSON in docs/.
inline std::string SchemaFailures(const std::string& output) {
  ZorvanJsonCheck check;
  check.Add("monitor", output);
  return check.Failures();
}

// `zorvan monitor --json ...` as a process: its JSON Lines read as they
// come, Ctrl+C to end it as a user would.
class MonitorProcess {
 public:
  MonitorProcess(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = std::move(prefix);
    argv.insert(argv.end(), {ZORVAN_PATH, "--json", "monitor"});
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execvp(cargv[0], cargv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }

  ~MonitorProcess() {
    if (pid_ > 0) Stop();
    if (out_ >= 0) close(out_);
  }

  MonitorProcess(const MonitorProcess&) = delete;
  MonitorProcess& operator=(const MonitorProcess&) = delete;

  // Reads objects until one of this type; false on timeout or end.
  bool WaitFor(const std::string& type, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (std::size_t seen = 0;;) {
      for (; seen < objects_.size(); ++seen) {
        if (objects_[seen].value("type", "") == type) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Ctrl+C, then everything it still writes; its exit status.
  int Stop() {
    kill(pid_, SIGINT);
    while (ReadSome(10000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::vector<nlohmann::json>& Objects() const { return objects_; }
  // Everything it printed, one JSON document a line.
  const std::string& Output() const { return output_; }
  std::vector<nlohmann::json> OfType(const std::string& type) const {
    std::vector<nlohmann::json> found;
    for (const auto& o : objects_) {
      if (o.value("type", "") == type) found.push_back(o);
    }
    return found;
  }

 private:
  bool ReadSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
      output_ += pending_.substr(0, nl + 1);
      objects_.push_back(nlohmann::json::parse(pending_.substr(0, nl)));
      pending_.erase(0, nl + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string output_;
  std::vector<nlohmann::json> objects_;
};

}  // namespace testing_support
