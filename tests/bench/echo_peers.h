#pragma once

// The limit of an exchange: one byte out and back through the same kind of
// line, to a peer that only echoes, with the line kept open. Nothing that
// talks over that line can be faster, so "Z_IO = X × the limit" says how far
// an exchange is from what the line itself costs.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace bench_support {

// A child process that echoes every byte it reads; stopped with its owner.
class EchoChild {
 public:
  EchoChild() = default;
  EchoChild(const EchoChild&) = delete;
  EchoChild& operator=(const EchoChild&) = delete;
  ~EchoChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
  }

 protected:
  // Runs serve in a child; true once the child said it is ready.
  template <typename Serve>
  bool Start(Serve serve) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      serve(ready[1]);
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    const bool ok = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return ok;
  }

  static void SayReady(int fd) {
    const char c = 'r';
    if (write(fd, &c, 1) != 1) _exit(1);
    close(fd);
  }

  static void Echo(int in, int out) {
    std::uint8_t buf[256];
    for (;;) {
      const ssize_t n = read(in, buf, sizeof buf);
      if (n <= 0) _exit(0);
      if (write(out, buf, static_cast<std::size_t>(n)) != n) _exit(1);
    }
  }

 private:
  pid_t pid_ = -1;
};

// One byte to the peer and back on an open descriptor.
inline bool RoundTrip(int fd) {
  std::uint8_t byte = 0x55;
  if (write(fd, &byte, 1) != 1) return false;
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 1000) == 1 && read(fd, &byte, 1) == 1;
}

// A pseudo-terminal whose master side echoes; the client holds the slave
// in raw mode, as an exchange does.
class PtyEcho : public EchoChild {
 public:
  PtyEcho() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave_ = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    const bool started = Start([&](int ready) {
      close(slave_);
      SayReady(ready);
      Echo(master, master);
    });
    close(master);
    if (!started) {
      close(slave_);
      slave_ = -1;
    }
  }
  ~PtyEcho() {
    if (slave_ >= 0) close(slave_);
  }

  bool Ready() const { return slave_ >= 0; }
  bool Once() const { return RoundTrip(slave_); }

 private:
  int slave_ = -1;
};

// A TCP or UDP echo peer at port in the network namespace netns (as made
// by `ip netns add`), and a client socket connected to it.
class SocketEcho : public EchoChild {
 public:
  SocketEcho(int type, const std::string& netns, const sockaddr_in& peer) {
    const bool started = Start([&](int ready) {
      const int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) _exit(1);
      Serve(type, peer, ready);
    });
    if (!started) return;
    fd_ = socket(AF_INET, type, 0);
    const int on = 1;
    if (type == SOCK_STREAM) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SocketEcho() {
    if (fd_ >= 0) close(fd_);
  }

  bool Ready() const { return fd_ >= 0; }
  bool Once() const { return RoundTrip(fd_); }

 private:
  static void Serve(int type, const sockaddr_in& at, int ready) {
    const int s = socket(AF_INET, type, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) _exit(1);
    if (type == SOCK_DGRAM) {
      SayReady(ready);
      std::uint8_t buf[256];
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) _exit(1);
        sendto(s, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
    if (listen(s, 1) != 0) _exit(1);
    SayReady(ready);
    const int c = accept(s, nullptr, nullptr);
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Echo(c, c);
  }

  int fd_ = -1;
};

}  // namespace bench_support
