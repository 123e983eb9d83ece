/*
 * Turns the stored settings into the fixed-layout records the library takes. ReadExchangeSettings
 * gathers those of one exchange, adding the socket type and address only for network access.
 * LogParamsFrom stands apart and fills its text fields through CopyText.
 */
#include "library_params.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ip_address.h"

namespace zterm {
namespace {

// The zero byte takes the last place, so at most N - 1 bytes of text fit. With N = 4, "abж" is
// four bytes, and a cut at 3 would split the last letter; n steps back to 2 and "ab" is stored. A
// text that fits whole skips the loop.
template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::size_t n = std::min(text.size(), N - 1);
  // Never half a UTF-8 character.
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

TPortParams PortParamsFrom(const TComCfg& cfg) {
  TPortParams p{};
  p.Size = sizeof p;
  p.ComPort = static_cast<std::uint8_t>(cfg.GetComPort());
  p.BaudRate = static_cast<std::uint32_t>(cfg.GetBaudRate());
  p.WaitPortTimeout = static_cast<std::uint32_t>(cfg.GetWaitPortTimeout());
  p.ReadTotalTimeout = static_cast<std::uint32_t>(cfg.GetReadTotalTimeout());
  p.ReadNextByteTimeout = static_cast<std::uint32_t>(cfg.GetReadNextByteTimeout());
  return p;
}

TSockAddrIn RemoteAddressFrom(const TComCfg& cfg) {
  return IPv4SocketAddress(cfg.GetIPAddr(), cfg.GetIPPort());
}

TProtocolParams ProtocolParamsFrom(const TProtCfg& cfg) {
  TProtocolParams p{};
  p.DisableAddress = cfg.GetDisableAddress() ? 1 : 0;
  p.CheckMode = static_cast<std::uint32_t>(cfg.GetCheckMode());
  return p;
}

TExchangeSettings ReadExchangeSettings() {
  TExchangeSettings settings;
  const TComCfg com(RootKey::LocalMachine, kPortKey);
  settings.port = PortParamsFrom(com);
  settings.network = com.GetAccessMethod();
  // On a serial line ipProto and address keep their zero defaults.
  if (settings.network) {
    settings.ipProto = com.GetIPProto();
    settings.address = RemoteAddressFrom(com);
  }
  settings.protocol = ProtocolParamsFrom(TProtCfg(RootKey::LocalMachine, kProtocolKey));
  return settings;
}

TLogParams LogParamsFrom(const TLogCfg& cfg) {
  TLogParams p{};
  p.Size = sizeof p;
  CopyText(p.FileName, cfg.GetFileName());
  CopyText(p.DateFormat, cfg.GetDateFormat());
  CopyText(p.ReqMark, cfg.GetReqMark());
  CopyText(p.AnswMark, cfg.GetAnswMark());
  // The cast wraps instead of clamping: a stored 300 becomes 44.
  p.WrapLimit = static_cast<std::uint8_t>(cfg.GetWrapLimit());
  p.Flags = static_cast<std::uint16_t>(cfg.GetFlags());
  return p;
}

}  // namespace zterm
