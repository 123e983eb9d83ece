#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ostrel232.h"
#include "result_texts.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zorvan {

// The connection options every exchanging subcommand takes; what is not
// given comes from the terminal's stored settings.
struct ConnectionOptions {
  int com = 0;
  std::string device, tcp, udp, check;
  std::uint32_t baud = 0, readTimeout = 0, nextByteTimeout = 0, waitPortTimeout = 0;
  bool noAddress = false, addressByte = false;

  // Set by AddConnectionOptions, to tell given options from defaults.
  struct Given {
    CLI::Option *com, *device, *tcp, *udp, *check, *baud, *readTimeout, *nextByteTimeout,
        *waitPortTimeout, *noAddress, *addressByte;
  } given{};
};

void AddConnectionOptions(CLI::App& command, ConnectionOptions& options);

// One setting that will be used, and where it came from.
struct Setting {
  std::string name;
  std::string value;
  std::string source;
};

// Everything an exchange needs, resolved from the options and the store.
struct Connection {
  bool network = false;
  int comPort = 1;
  std::string device;  // --device: the device COM<comPort> is mapped to for the run
  std::int32_t ipProto = 0;
  std::string host;
  std::uint16_t ipPort = 0;
  TSockAddrIn address{};
  TPortParams port{};
  TProtocolParams protocol{};
  std::vector<Setting> settings;

  // "COM1 (/dev/pts/4)", "TCP 10.0.0.2:5001".
  std::string Describe() const;
};

// Throws Failure (usage) for options that cannot be used.
Connection Resolve(const ConnectionOptions& options);

// A private port map for --device, removed when this goes away or the
// process ends: only this run reaches COM<n> through it.
class PrivatePortMap {
 public:
  PrivatePortMap(int comPort, const std::string& device);
  ~PrivatePortMap();
  PrivatePortMap(const PrivatePortMap&) = delete;
  PrivatePortMap& operator=(const PrivatePortMap&) = delete;

 private:
  std::string folder_;
  std::string link_;
};

// Hands the connection's settings to the library.
void ApplySettings(const Connection& connection);

// Hands the connection to the library; with --device, maps the port for the
// run (the returned map must live while exchanges run).
std::unique_ptr<PrivatePortMap> UseConnection(const Connection& connection);

// Why the port or connection could not be used after result 240, 251 or
// 254, as far as the system tells without another exchange; empty when it
// tells nothing.
std::string WhyPortFailed(const Connection& connection, std::uint8_t result,
                          zterm::TextLanguage language);

}  // namespace zorvan
