#pragma once

#include "ostrel232.h"
#include "settings.h"

namespace zterm {

// The records the library is given, filled from the stored settings: the
// port number and WrapLimit take their low 8 bits, Flags its low 16, and
// each text is cut to its field with a zero byte after it.
TPortParams PortParamsFrom(const TComCfg& cfg);
TSockAddrIn RemoteAddressFrom(const TComCfg& cfg);
TProtocolParams ProtocolParamsFrom(const TProtCfg& cfg);
TLogParams LogParamsFrom(const TLogCfg& cfg);

}  // namespace zterm
