#include "socket.h"

#include <winsock2.h>

#include <algorithm>
#include <cstring>

namespace ostrel {
namespace {

// Winsock is started once, when the library is loaded, and ended when it is
// unloaded.
struct Winsock {
  Winsock() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { ::WSACleanup(); }
};

const Winsock winsock;

sockaddr_in ToSockaddr(const TSockAddrIn& a) {
  sockaddr_in s{};
  static_assert(sizeof s == sizeof a);
  std::memcpy(&s, &a, sizeof s);
  return s;
}

// A datagram to a port nobody serves comes back as an ICMP refusal, which
// Winsock reports on the next call as a reset (or, under Wine, as refused).
bool IsRefusal(int error) { return error == WSAECONNRESET || error == WSAECONNREFUSED; }

// Such a refusal may also wait as the socket's error without making it
// readable (so under Wine).
bool RefusalPending(SOCKET s) {
  int pending = 0;
  int size = sizeof pending;
  return ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) == 0 &&
         IsRefusal(pending);
}

// A connect under way on a non-blocking socket, waited for at most
// timeoutMs. False with error set when it failed.
bool Connected(SOCKET s, std::uint32_t timeoutMs, int* error) {
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(s, &writable);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  const std::uint32_t capped = std::min<std::uint32_t>(timeoutMs, 0x7FFFFFFF);
  timeval wait{static_cast<long>(capped / 1000), static_cast<long>((capped % 1000) * 1000)};
  const int ready = ::select(0, nullptr, &writable, &failed, &wait);
  if (ready == SOCKET_ERROR) {
    *error = ::WSAGetLastError();
    return false;
  }
  if (ready == 0) {
    *error = WSAETIMEDOUT;
    return false;
  }
  if (FD_ISSET(s, &failed)) {
    int pending = 0;
    int size = sizeof pending;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size);
    *error = pending != 0 ? pending : WSAECONNREFUSED;
    return false;
  }
  return true;
}

// The headers' FIONBIO is unsigned, ioctlsocket's command a signed long.
const long kSetNonBlocking = static_cast<long>(FIONBIO);

bool MadeBlocking(SOCKET s, int* error) {
  u_long nonBlocking = 0;
  if (::ioctlsocket(s, kSetNonBlocking, &nonBlocking) == 0) return true;
  *error = ::WSAGetLastError();
  return false;
}

}  // namespace

struct Socket::Os {
  SOCKET socket = INVALID_SOCKET;
};

Socket::Socket() : os_(std::make_unique<Os>()) {}

Socket::~Socket() { Close(); }

bool Socket::Attempt(std::int32_t type, const TSockAddrIn& remote, std::uint32_t timeoutMs,
                     int* error) {
  Close();
  os_->socket = ::socket(AF_INET, type, 0);
  if (os_->socket == INVALID_SOCKET) {
    *error = ::WSAGetLastError();
    return false;
  }
  stream_ = type == SOCK_STREAM;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = remote.Port;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  const sockaddr_in peer = ToSockaddr(remote);
  u_long nonBlocking = 1;
  bool connected =
      ::ioctlsocket(os_->socket, kSetNonBlocking, &nonBlocking) == 0 &&
      ::bind(os_->socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(os_->socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
  if (!connected) *error = ::WSAGetLastError();
  if (!connected && *error == WSAEWOULDBLOCK) {
    connected = Connected(os_->socket, timeoutMs, error);
  }
  // Connected without blocking; sending blocks as it always did.
  connected = connected && MadeBlocking(os_->socket, error);
  if (!connected) Close();
  return connected;
}

bool Socket::LocalAddress(TSockAddrIn* local) const {
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(os_->socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
  static_assert(sizeof address == sizeof *local);
  std::memcpy(local, &address, sizeof address);
  return true;
}

bool Socket::IsConnectionRefused(int error) { return error == WSAECONNREFUSED; }

void Socket::Close() {
  if (os_->socket == INVALID_SOCKET) return;
  // An abortive close leaves no TIME_WAIT on the local port, which the next
  // exchange binds again.
  const linger abortive{1, 0};
  ::setsockopt(os_->socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
               sizeof abortive);
  ::closesocket(os_->socket);
  os_->socket = INVALID_SOCKET;
}

std::size_t Socket::Send(ByteView data) {
  const int n = ::send(os_->socket, reinterpret_cast<const char*>(data.data()),
                       static_cast<int>(data.size()), 0);
  return n == SOCKET_ERROR ? 0 : static_cast<std::size_t>(n);
}

Socket::ReadStatus Socket::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs,
                                std::size_t* count) {
  *count = 0;
  if (!stream_ && RefusalPending(os_->socket)) return ReadStatus::Refused;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(os_->socket, &readable);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(os_->socket, &failed);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, &readable, nullptr, &failed, &wait);
  if (ready == SOCKET_ERROR) return ReadStatus::Failed;
  if (!stream_ && RefusalPending(os_->socket)) return ReadStatus::Refused;
  if (!FD_ISSET(os_->socket, &readable)) return ReadStatus::Nothing;
  const int n = ::recv(os_->socket, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return ReadStatus::Data;
  }
  if (n == 0) return stream_ ? ReadStatus::Closed : ReadStatus::Nothing;
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK || error == WSAEINTR) return ReadStatus::Nothing;
  if (!stream_ && IsRefusal(error)) return ReadStatus::Refused;
  return ReadStatus::Failed;
}

}  // namespace ostrel
