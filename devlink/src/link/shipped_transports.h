#pragma once

#include <memory>

#include "transport.h"

namespace ostrel {

// The transports of the shipped library, one per access method.
std::unique_ptr<Transport> MakeSerialTransport();
std::unique_ptr<Transport> MakeNetworkTransport();

}  // namespace ostrel
