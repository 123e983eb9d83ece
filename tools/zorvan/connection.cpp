/*
 * Turns the command-line options and the stored settings into one Connection and hands it to the
 * library. AddConnectionOptions binds the options and keeps their handles; Resolve starts from the
 * stored parameters, lets given options override them and records the values with their sources.
 * UseConnection then makes a private port map when a device was named and applies the parameters,
 * and WhyPortFailed explains a later port failure from the same Connection. What cannot be used is
 * thrown as Failure, so a Connection that Resolve returns has passed its checks.
 */
#include "connection.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "exit_status.h"
#include "ip_address.h"
#include "library_params.h"
#include "port_diagnosis.h"
#include "port_map.h"
#include "registry.h"
#include "settings.h"
#include "system.h"

namespace zorvan {
namespace {

namespace fs = std::filesystem;
using zterm::RootKey;

// Indexed by CheckMode, so the order must match the modes 0..3. Resolve uses it both ways, from
// name to number and from number to name, and the list of allowed --check values must hold the
// same names.
const char* kCheckNames[] = {"none", "sum", "crc16", "fcs"};

// Where a value came from: the option, the store (a value of the wrong
// type reads as its default, as the terminal reads it), or the default.
std::string SourceOf(const CLI::Option* option, const char* key, const char* name, bool text) {
  // A null option stands for a value no option can have set, as with the stored network settings;
  // the source is then the store or the default.
  if (option && option->count() > 0) return "option " + option->get_name();
  const zterm::RegRead read = zterm::SystemRegistry().Read(RootKey::LocalMachine, key, name);
  const bool stored = read.status == zterm::RegRead::Status::Ok &&
                      read.type == (text ? zterm::kRegSz : zterm::kRegDword);
  if (!stored) return "default";
  return std::string("stored in ") + zterm::StoreFile(RootKey::LocalMachine) + " (" + key + "\\" +
         name + ")";
}

bool Given(const CLI::Option* option) { return option && option->count() > 0; }

// Being noreturn, it lets callers go on to use what they have just checked, such as *address,
// without an else branch.
[[noreturn]] void Usage(const std::string& why) { throw Failure(kExitUsage, why); }

// HOST:PORT, the host an IPv4 address or a name with one.
void ParseEndpoint(const std::string& text, const std::string& option, Connection& c) {
  const auto colon = text.rfind(':');
  unsigned port = 0;
  // The test for a missing colon must come first: npos + 1 wraps to 0, and the whole text would be
  // read as a port. The port is parsed as unsigned so that 65536 is seen and refused here instead
  // of becoming 0 in the narrowing cast below.
  if (colon == std::string::npos ||
      std::from_chars(text.data() + colon + 1, text.data() + text.size(), port).ec != std::errc() ||
      port == 0 || port > 65535) {
    Usage(option + " wants HOST:PORT with a port number 1..65535, not \"" + text + "\"");
  }
  c.host = text.substr(0, colon);
  c.ipPort = static_cast<std::uint16_t>(port);
  const auto address = os::IPv4AddressOf(c.host);
  if (!address) Usage(option + ": no IPv4 address for \"" + c.host + "\"");
  c.address = zterm::IPv4SocketAddress("0.0.0.0", c.ipPort);
  c.address.Addr = *address;
}

void ResolveNetwork(const ConnectionOptions& o, const zterm::TComCfg& cfg, Connection& c) {
  // A network option replaces the stored protocol, address and port together. One settings row
  // with one source therefore covers all three, and the return skips the checks on stored values,
  // so a bad stored IPProto does no harm here.
  if (Given(o.given.tcp) || Given(o.given.udp)) {
    const bool tcp = Given(o.given.tcp);
    c.ipProto = tcp ? Z_IP_TCP : Z_IP_UDP;
    ParseEndpoint(tcp ? o.tcp : o.udp, tcp ? "--tcp" : "--udp", c);
    c.settings.push_back({"network",
                          (tcp ? "TCP " : "UDP ") + c.host + ":" + std::to_string(c.ipPort),
                          "option " + std::string(tcp ? "--tcp" : "--udp")});
    return;
  }
  c.ipProto = cfg.GetIPProto();
  if (c.ipProto != Z_IP_TCP && c.ipProto != Z_IP_UDP) {
    Usage("the stored settings choose the network, but IPProto is " + std::to_string(c.ipProto) +
          " (1 TCP, 2 UDP): give --tcp HOST:PORT or --udp HOST:PORT");
  }
  c.host = cfg.GetIPAddr();
  c.ipPort = cfg.GetIPPort();
  c.address = zterm::RemoteAddressFrom(cfg);
  // The lookup alone would also take a host name. The character test limits the stored value to
  // digits and dots, so "reader1" is refused even where that name has an address.
  if (!os::IPv4AddressOf(c.host) || c.host.find_first_not_of("0123456789.") != std::string::npos) {
    Usage("the stored IPAddr \"" + c.host + "\" is no IPv4 address: give --tcp or --udp");
  }
  c.settings.push_back({"protocol", c.ipProto == Z_IP_TCP ? "TCP" : "UDP",
                        SourceOf(nullptr, zterm::kPortKey, "IPProto", false)});
  c.settings.push_back({"address", c.host, SourceOf(nullptr, zterm::kPortKey, "IPAddr", true)});
  c.settings.push_back(
      {"port", std::to_string(c.ipPort), SourceOf(nullptr, zterm::kPortKey, "IPPort", false)});
}

// The COM<n> that device already is (a link of the port map, or
// /dev/ttyS<n-1>), so that the exchange takes the lock every other user of
// that port takes; else the highest number that leads to no device, whose
// lock then guards this device alone. With where the number came from.
std::pair<int, std::string> PortNumberFor(const std::string& device) {
  // Counts upwards, so when several numbers lead to the device, the lowest is taken.
  for (int n = 1; n <= 255; ++n) {
    if (os::SameDevice(ostrel::SerialDevicePath(n), device)) {
      return {n, "the port " + device + " is (its lock is taken)"};
    }
  }
  for (int n = 255; n >= 1; --n) {
    if (!ostrel::DeviceExists(ostrel::SerialDevicePath(n))) {
      return {n, "a port that leads to no device (its lock guards " + device + " alone)"};
    }
  }
  // Reached only when each of the 255 numbers leads to some other device. The exchange then shares
  // the lock of COM255 with the users of that port.
  return {255, "the last port"};
}

}  // namespace

// The options write straight into o when the command line is parsed, and o.given keeps pointers to
// options that cmd owns. Both must therefore stay in place until Resolve has run.
void AddConnectionOptions(CLI::App& cmd, ConnectionOptions& o) {
  auto& g = o.given;
  const char* group = "Connection (what is not given comes from the terminal's stored settings)";
  g.com = cmd.add_option("-c,--com", o.com, "serial port number N (COM<N> through the port map)")
              ->check(CLI::Range(1, 255))
              ->group(group);
  g.device = cmd.add_option("-d,--device", o.device,
                            "this serial device, for this run only (links nothing)")
                 ->group(group);
  g.tcp = cmd.add_option("--tcp", o.tcp, "a reader over TCP at HOST:PORT")->group(group);
  g.udp = cmd.add_option("--udp", o.udp, "a reader over UDP at HOST:PORT")->group(group);
  // --com together with --device stays allowed: the number then says which COM port is used, and
  // the device is what that port leads to for the run.
  g.tcp->excludes(g.udp)->excludes(g.com)->excludes(g.device);
  g.udp->excludes(g.com)->excludes(g.device);
  g.baud = cmd.add_option("-b,--baud", o.baud, "serial line speed in bits per second")
               ->check(CLI::Range(1u, 4000000u))
               ->group(group);
  g.check = cmd.add_option("--check", o.check, "frame checksum: none, sum, crc16 or fcs")
                ->check(CLI::IsMember({"none", "sum", "crc16", "fcs"}))
                ->group(group);
  g.noAddress =
      cmd.add_flag("--no-address", o.noAddress, "frames carry no address byte")->group(group);
  g.addressByte = cmd.add_flag("--address-byte", o.addressByte, "frames carry the address byte")
                      ->excludes(g.noAddress)
                      ->group(group);
  g.readTimeout = cmd.add_option("-t,--timeout", o.readTimeout,
                                 "ms to wait for the whole answer (ReadTotalTimeout)")
                      ->group(group);
  g.nextByteTimeout = cmd.add_option("--byte-timeout", o.nextByteTimeout,
                                     "ms of silence allowed inside an answer (ReadNextByteTimeout)")
                          ->group(group);
  g.waitPortTimeout = cmd.add_option("--port-timeout", o.waitPortTimeout,
                                     "ms to wait for a serial port another exchange holds "
                                     "(WaitPortTimeout)")
                          ->group(group);
}

Connection Resolve(const ConnectionOptions& o) {
  const zterm::TComCfg cfg(RootKey::LocalMachine, zterm::kPortKey);
  const zterm::TProtCfg prot(RootKey::LocalMachine, zterm::kProtocolKey);
  const auto& g = o.given;
  Connection c;
  // Both parameter blocks start as the stored settings in full. The code below overwrites only the
  // fields whose option was given.
  c.port = zterm::PortParamsFrom(cfg);
  c.protocol = zterm::ProtocolParamsFrom(prot);

  const bool serialGiven = Given(g.com) || Given(g.device);
  const bool networkGiven = Given(g.tcp) || Given(g.udp);
  // Any connection option outweighs the stored access method: with network access stored, --com 3
  // still gives a serial connection. Only when neither kind is given does AccessMethod decide,
  // nonzero meaning network.
  c.network = networkGiven || (!serialGiven && cfg.GetAccessMethod());
  c.settings.push_back({"access", c.network ? "network" : "serial",
                        serialGiven || networkGiven
                            ? "options"
                            : SourceOf(nullptr, zterm::kPortKey, "AccessMethod", false)});
  if (c.network) {
    ResolveNetwork(o, cfg, c);
  } else {
    c.comPort = Given(g.com) ? o.com : c.port.ComPort;
    std::string comSource = SourceOf(g.com, zterm::kPortKey, "ComPort", false);
    // With --device alone the stored ComPort is ignored, since its lock may belong to another
    // device; the number and its source are both replaced.
    if (Given(g.device) && !Given(g.com)) {
      const auto [n, why] = PortNumberFor(o.device);
      c.comPort = n;
      comSource = why;
    }
    // Zero can only come from the store, because --com is limited to 1..255 and PortNumberFor
    // returns numbers in the same range.
    if (c.comPort == 0) Usage("the stored ComPort is 0: give --com N or --device PATH");
    c.port.ComPort = static_cast<std::uint8_t>(c.comPort);
    c.settings.push_back({"com", std::to_string(c.comPort), comSource});
    if (Given(g.device)) {
      // An empty path (a variable left unset) would fall back to the port
      // map and so reach another device than the one meant.
      if (o.device.empty()) Usage("--device wants the path of a serial device");
      // Where COM<n> is the device itself (Windows), there is no map to
      // point at another device for the run.
      if (!ostrel::PortsAreMapped()) {
        Usage("--device has no meaning on this system: COM" + std::to_string(c.comPort) +
              " is the device itself; give --com N");
      }
      c.device = o.device;
      c.settings.push_back({"device", c.device, "option --device"});
    } else {
      c.settings.push_back({"device", ostrel::SerialDevicePath(c.comPort),
                            ostrel::PortsAreMapped() ? "port map" : "the port itself"});
    }
    if (Given(g.baud)) c.port.BaudRate = o.baud;
    c.settings.push_back({"baud", std::to_string(c.port.BaudRate),
                          SourceOf(g.baud, zterm::kPortKey, "BaudRate", false)});
    if (Given(g.waitPortTimeout)) c.port.WaitPortTimeout = o.waitPortTimeout;
    c.settings.push_back({"port-timeout", std::to_string(c.port.WaitPortTimeout) + " ms",
                          SourceOf(g.waitPortTimeout, zterm::kPortKey, "WaitPortTimeout", false)});
  }
  // These two timeouts count for serial and network connections alike, so they stand outside the
  // branches, unlike baud and port-timeout.
  if (Given(g.readTimeout)) c.port.ReadTotalTimeout = o.readTimeout;
  if (Given(g.nextByteTimeout)) c.port.ReadNextByteTimeout = o.nextByteTimeout;
  c.settings.push_back({"timeout", std::to_string(c.port.ReadTotalTimeout) + " ms",
                        SourceOf(g.readTimeout, zterm::kPortKey, "ReadTotalTimeout", false)});
  c.settings.push_back(
      {"byte-timeout", std::to_string(c.port.ReadNextByteTimeout) + " ms",
       SourceOf(g.nextByteTimeout, zterm::kPortKey, "ReadNextByteTimeout", false)});

  if (Given(g.check)) {
    // The option's check admits only these four names, so one of them matches: "crc16" is found at
    // m = 2 and sets CheckMode to 2.
    for (std::uint32_t m = 0; m < 4; ++m) {
      if (o.check == kCheckNames[m]) c.protocol.CheckMode = m;
    }
  }
  // Tested after the option is applied, so that --check can replace a bad stored value. The test
  // also keeps the index into kCheckNames below within its four entries.
  if (c.protocol.CheckMode > 3) {
    Usage("the stored CheckMode is " + std::to_string(c.protocol.CheckMode) +
          " (0..3): give --check");
  }
  c.settings.push_back({"check", kCheckNames[c.protocol.CheckMode],
                        SourceOf(g.check, zterm::kProtocolKey, "CheckMode", false)});
  // The two flags exclude each other, so at most one of these lines acts. The sense is reversed in
  // the settings row: DisableAddress 1 is shown as address-byte "no".
  if (Given(g.noAddress)) c.protocol.DisableAddress = 1;
  if (Given(g.addressByte)) c.protocol.DisableAddress = 0;
  c.settings.push_back({"address-byte", c.protocol.DisableAddress ? "no" : "yes",
                        SourceOf(Given(g.noAddress) ? g.noAddress : g.addressByte,
                                 zterm::kProtocolKey, "DisableAddress", false)});
  return c;
}

std::string Connection::Describe() const {
  if (network) {
    return std::string(ipProto == Z_IP_TCP ? "TCP " : "UDP ") + host + ":" + std::to_string(ipPort);
  }
  return "COM" + std::to_string(comPort) + " (" +
         (device.empty() ? ostrel::SerialDevicePath(comPort) : device) + ")";
}

// If this throws, the destructor does not run. The folder is then removed through the registration
// with RemoveWhenThisProcessEnds, which is why that comes before the first step that can fail
// after the folder exists.
PrivatePortMap::PrivatePortMap(int comPort, const std::string& device) {
  const auto folder = os::MakePrivateFolder("zorvan-ports-");
  if (!folder) throw Failure(kExitPort, "cannot make a private port map in the temporary folder");
  folder_ = *folder;
  link_ = (fs::path(folder_) / ostrel::PortLinkName(comPort)).string();
  // Made before the link, so that nothing is left however the run ends.
  os::RemoveWhenThisProcessEnds(folder_, link_);
  std::error_code ec;
  // The path is made absolute because a relative link target is looked up from the folder of the
  // link, not from the working directory: "ttyS0" would point into the private folder itself.
  fs::create_symlink(fs::absolute(device, ec), link_, ec);
  if (ec) throw Failure(kExitPort, "cannot map COM" + std::to_string(comPort) + " to " + device);
  // The library finds COM<n> in the first folder of the port map.
  os::UsePortMapFolder(folder_);
}

PrivatePortMap::~PrivatePortMap() {
  std::error_code ignored;
  // The link goes first, since fs::remove does not delete a folder that still has something in it.
  // The error_code overloads keep a failed removal from throwing out of the destructor.
  fs::remove(link_, ignored);
  fs::remove(folder_, ignored);
}

void ApplySettings(const Connection& c) {
  // A copy, so that Size can be set while the connection stays const. The port parameters are
  // handed over for a network connection too, because they carry the timeouts.
  TPortParams port = c.port;
  port.Size = sizeof port;
  Z_SetPortParams(&port);
  if (c.network) Z_SetIPParams(c.ipProto, c.address);
  Z_SetProtocolParams(&c.protocol);
}

std::unique_ptr<PrivatePortMap> UseConnection(const Connection& c) {
  std::unique_ptr<PrivatePortMap> map;
  // The map is made before the settings are applied, so a failure here throws with the library's
  // parameters untouched. A null result is normal: it means a network connection or a port used
  // without --device.
  if (!c.network && !c.device.empty()) map = std::make_unique<PrivatePortMap>(c.comPort, c.device);
  ApplySettings(c);
  return map;
}

std::string WhyPortFailed(const Connection& c, std::uint8_t result, zterm::TextLanguage language) {
  if (!c.network && !c.device.empty()) {
    return zterm::DiagnoseDeviceFailure(c.device, c.comPort, result, language).text;
  }
  if (!c.network) return zterm::DiagnosePortFailure(c.comPort, result, language).text;
  // On a network connection only a failed open has an explanation here. Other results give an
  // empty text, for which ExchangeText prints no "why" line.
  if (result != Z_ERR_OPEN) return "";
  const std::string port = std::to_string(c.ipPort);
  if (language == zterm::TextLanguage::Russian) {
    return "Нет соединения с " + c.Describe() + ": сокет не привязать к локальному порту " + port +
           " (его может занимать другой обмен или программа), или считыватель отказывает в "
           "соединении либо не принимает его в пределах тайм-аута.";
  }
  return "no connection to " + c.Describe() + ": the socket cannot be bound to the local port " +
         port + " (another exchange or program may use it), or the reader " +
         "refuses the connection or takes none within the timeout.";
}

}  // namespace zorvan
