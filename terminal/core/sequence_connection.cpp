/*
 * Lays the [connection] values of a sequence file over the stored settings. A value that is
 * present replaces its setting, and an absent one leaves the stored setting standing. A device
 * path is refused before anything is set; a tcp or udp text goes through Endpoint, which splits it
 * at the last colon and throws on a bad host or port.
 */
#include "sequence_connection.h"

#include "ip_address.h"
#include "terminal_error.h"

namespace zterm {
namespace {

// "10.0.0.2:5001" as the reader's socket address; the file's reader
// checked the colon and the port's place.
TSockAddrIn Endpoint(const std::string& text) {
  const auto colon = text.rfind(':');
  const std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  // Five digits at most keep stoul in range; "70000" still passes here and is refused by its
  // number below.
  const bool digits = !port.empty() && port.size() <= 5 &&
                      port.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long number = digits ? std::stoul(port) : 0;
  const TSockAddrIn address =
      IPv4SocketAddress(host, static_cast<std::uint16_t>(number <= 65535 ? number : 0));
  if (number == 0 || number > 65535 || host.find_first_not_of("0123456789.") != std::string::npos ||
      address.Addr == 0xFFFFFFFF) {
    throw TTerminalError(
        "Адрес считывателя в [connection] должен быть IPv4-адресом с портом "
        "1..65535 (10.0.0.2:5001), а не \"" +
        text + "\".");
  }
  return address;
}

}  // namespace

TExchangeSettings WithSequenceConnection(TExchangeSettings s, const TSequenceConnection& c) {
  if (c.device) {
    throw TTerminalError(
        "device в [connection] понимает только zorvan: терминал находит порт "
        "COM<N> по своей карте портов. Укажите com.");
  }
  if (c.com) {
    s.network = false;
    s.port.ComPort = static_cast<std::uint8_t>(*c.com);
  }
  if (c.tcp || c.udp) {
    s.network = true;
    // tcp wins if both are set, though the file's reader refuses that pair.
    s.ipProto = c.tcp ? Z_IP_TCP : Z_IP_UDP;
    s.address = Endpoint(c.tcp ? *c.tcp : *c.udp);
  }
  if (c.baud) s.port.BaudRate = *c.baud;
  if (c.timeoutMs) s.port.ReadTotalTimeout = *c.timeoutMs;
  if (c.byteTimeoutMs) s.port.ReadNextByteTimeout = *c.byteTimeoutMs;
  if (c.portTimeoutMs) s.port.WaitPortTimeout = *c.portTimeoutMs;
  if (c.check) {
    const char* names[] = {"none", "sum", "crc16", "fcs"};
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
      if (*c.check == names[mode]) s.protocol.CheckMode = mode;
    }
  }
  // The setting is the inverse of the key: address_byte = true stores DisableAddress 0.
  if (c.addressByte) s.protocol.DisableAddress = *c.addressByte ? 0 : 1;
  return s;
}

}  // namespace zterm
