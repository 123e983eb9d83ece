#include "ostrel232.h"
#include "transports.h"

namespace ostrel {
namespace {

// Stands where a transport has not been built for this platform yet: the
// line cannot be reached, which callers see as a port or socket that cannot
// be opened, and nothing is sent.
class UnbuiltTransport final : public Transport {
 public:
  TransportResult Exchange(ExchangeContext&, ByteView) override {
    return TransportResult{Z_ERR_OPEN, {}};
  }
};

}  // namespace

std::unique_ptr<Transport> MakeNetworkTransport() { return std::make_unique<UnbuiltTransport>(); }

}  // namespace ostrel
