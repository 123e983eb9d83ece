#include "socket.h"

#include "millisecond_clock.h"

namespace ostrel {

bool Socket::Connect(std::int32_t type, const TSockAddrIn& remote, std::uint32_t timeoutMs) {
  int error = 0;
  if (Attempt(type, remote, timeoutMs, &error)) return true;
  // A reader that has just torn down the previous connection may refuse the
  // very next one; it takes it a millisecond later.
  if (!IsConnectionRefused(error)) return false;
  SleepMilliseconds(1);
  return Attempt(type, remote, timeoutMs, &error);
}

bool Socket::ConnectedToItself(const TSockAddrIn& remote) const {
  TSockAddrIn local{};
  return LocalAddress(&local) && local.Addr == remote.Addr && local.Port == remote.Port;
}

}  // namespace ostrel
