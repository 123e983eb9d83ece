#pragma once

#include "library_params.h"
#include "sequence.h"

namespace zterm {

// The stored settings with what a sequence file's [connection] gives in
// their place, for the terminal. Throws TTerminalError (Russian) for what
// the terminal cannot use: a device path (COM<N> is reached through the
// port map) or a host that is no IPv4 address.
TExchangeSettings WithSequenceConnection(TExchangeSettings settings,
                                         const TSequenceConnection& connection);

}  // namespace zterm
