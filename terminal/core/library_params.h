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

// What one exchange is run with, read afresh from the machine-wide store
// (the keys Port and Protocol) for every request.
struct TExchangeSettings {
  TPortParams port{};
  // Network access: the socket type and the reader's address, given to the
  // library only then.
  bool network = false;
  std::int32_t ipProto = 0;
  TSockAddrIn address{};
  TProtocolParams protocol{};
};
TExchangeSettings ReadExchangeSettings();

}  // namespace zterm
