#pragma once

#include <cstdint>
#include <string>

#include "ostrel232.h"

namespace zterm {

// The IPv4 socket address of address and port as the sockets API reads
// them (inet_addr, htons): text that is no address gives all ones.
TSockAddrIn IPv4SocketAddress(const std::string& address, std::uint16_t port);

}  // namespace zterm
