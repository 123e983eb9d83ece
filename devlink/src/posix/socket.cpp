#include "socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "millisecond_clock.h"

namespace ostrel {
namespace {

sockaddr_in ToSockaddr(const TSockAddrIn& a) {
  sockaddr_in s{};
  static_assert(sizeof s == sizeof a);
  std::memcpy(&s, &a, sizeof s);
  return s;
}

// The socket is bound to the reader's port number, so when nobody serves
// that port at an address of this very host, the connect meets the socket
// itself: a stream connects to itself, a datagram socket hears what it
// sends. No reader is there, as when the connection is refused.
bool ConnectedToItself(int fd, const sockaddr_in& peer) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
         local.sin_addr.s_addr == peer.sin_addr.s_addr && local.sin_port == peer.sin_port;
}

}  // namespace

struct Socket::Os {
  int fd = -1;
};

Socket::Socket() : os_(std::make_unique<Os>()) {}

Socket::~Socket() { Close(); }

namespace {

// A connect under way on a non-blocking socket, waited for at most
// timeoutMs. False with error set when it failed.
bool Connected(int fd, std::uint32_t timeoutMs, int* error) {
  const std::uint32_t start = MillisecondCounter();
  for (;;) {
    const std::uint32_t spent = MillisecondCounter() - start;
    if (spent >= timeoutMs) {
      *error = ETIMEDOUT;
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    const int wait = static_cast<int>(std::min<std::uint32_t>(timeoutMs - spent, INT_MAX));
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      *error = errno;
      return false;
    }
    if (ready > 0) break;
  }
  int failed = 0;
  socklen_t size = sizeof failed;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failed, &size) != 0) failed = errno;
  *error = failed;
  return failed == 0;
}

bool MadeBlocking(int fd, int* error) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return true;
  *error = errno;
  return false;
}

}  // namespace

bool Socket::Attempt(std::int32_t type, const TSockAddrIn& remote, std::uint32_t timeoutMs,
                     int* error) {
  Close();
  // Linux takes a connect to family 0 (AF_UNSPEC) as "forget the peer" and
  // reports success; the exchange would then send into nowhere.
  if (remote.Family != AF_INET) {
    *error = EAFNOSUPPORT;
    return false;
  }
  os_->fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (os_->fd < 0) {
    *error = errno;
    return false;
  }
  stream_ = type == SOCK_STREAM;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = remote.Port;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  const sockaddr_in peer = ToSockaddr(remote);
  bool connected = ::bind(os_->fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                   ::connect(os_->fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
  if (!connected) *error = errno;
  if (!connected && *error == EINPROGRESS) connected = Connected(os_->fd, timeoutMs, error);
  // Connected without blocking; sending blocks as it always did.
  connected = connected && MadeBlocking(os_->fd, error);
  if (connected && ConnectedToItself(os_->fd, peer)) {
    *error = ECONNREFUSED;
    connected = false;
  }
  if (!connected) Close();
  return connected;
}

bool Socket::IsConnectionRefused(int error) { return error == ECONNREFUSED; }

void Socket::Close() {
  if (os_->fd < 0) return;
  // An abortive close leaves no TIME_WAIT on the local port, which the next
  // exchange binds again. A datagram socket has neither, and lingers not.
  if (stream_) {
    const linger abortive{1, 0};
    ::setsockopt(os_->fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  ::close(os_->fd);
  os_->fd = -1;
}

std::size_t Socket::Send(ByteView data) {
  ssize_t n;
  do {
    n = ::send(os_->fd, data.data(), data.size(), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

Socket::ReadStatus Socket::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs,
                                std::size_t* count) {
  *count = 0;
  pollfd p{os_->fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? ReadStatus::Nothing : ReadStatus::Failed;
  if (ready == 0) return ReadStatus::Nothing;
  const ssize_t n = ::recv(os_->fd, buffer, capacity, MSG_DONTWAIT);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return ReadStatus::Data;
  }
  if (n == 0) return stream_ ? ReadStatus::Closed : ReadStatus::Nothing;
  if (errno == EAGAIN || errno == EINTR) return ReadStatus::Nothing;
  return errno == ECONNREFUSED ? ReadStatus::Refused : ReadStatus::Failed;
}

}  // namespace ostrel
