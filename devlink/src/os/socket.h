#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bytes.h"
#include "ostrel232.h"

namespace ostrel {

// One IPv4 socket for one exchange, closed without lingering so that the
// next exchange can bind the same local port at once.
class Socket {
 public:
  enum class ReadStatus { Data, Nothing, Closed, Refused, Failed };
  static constexpr std::size_t kMaxDatagram = 64 * 1024;

  // Creates a socket of the given type (1 stream, 2 datagram, or whatever the
  // system takes), bound to 0.0.0.0 and the remote port, and connected. A
  // stream waits at most timeoutMs for the peer to take the connection.
  bool Connect(std::int32_t type, const TSockAddrIn& remote, std::uint32_t timeoutMs);
  void Close();

  // True when the connection met this socket itself: bound to the
  // reader's port number, a socket connected to an address of this very
  // host where nobody serves that port is its own peer (a stream connected
  // to itself, a datagram socket that hears what it sends).
  bool ConnectedToItself(const TSockAddrIn& remote) const;

  // Sends data in one call; returns the count sent, never raising SIGPIPE.
  std::size_t Send(ByteView data);

  // Waits up to timeoutMs for bytes and reads those waiting, at most
  // capacity; a capacity of kMaxDatagram takes any datagram whole. Closed:
  // the peer ended a stream; Refused: nobody serves the remote port of a
  // datagram socket.
  ReadStatus Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs, std::size_t* count);

  Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

 private:
  // One try at Connect; error: the system's code of what failed.
  bool Attempt(std::int32_t type, const TSockAddrIn& remote, std::uint32_t timeoutMs, int* error);
  static bool IsConnectionRefused(int error);
  // The address the system gave this socket's end; false when it cannot say.
  bool LocalAddress(TSockAddrIn* local) const;

  // The socket as the operating system holds it.
  struct Os;
  std::unique_ptr<Os> os_;
  bool stream_ = false;
};

}  // namespace ostrel
