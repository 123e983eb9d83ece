/*
 * Builds an IPv4 socket address with port and address in network byte order.
 */
#include "ip_address.h"

#include <winsock2.h>

namespace zterm {

TSockAddrIn IPv4SocketAddress(const std::string& address, std::uint16_t port) {
  TSockAddrIn a{};
  a.Family = AF_INET;
  a.Port = htons(port);
  a.Addr = inet_addr(address.c_str());
  return a;
}

}  // namespace zterm
