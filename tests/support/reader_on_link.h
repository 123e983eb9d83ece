#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange_driver.h"
#include "library.h"
#include "network_namespace.h"
#include "shipped_transports.h"
#include "simulator.h"
#include "temp_dir.h"

namespace testing_support {

enum class Link { Serial, Tcp, Udp };

inline const char* LinkName(Link link) {
  return link == Link::Serial ? "Serial" : link == Link::Tcp ? "Tcp" : "Udp";
}

// A library and a simulated reader on one of the three links: a
// pseudo-terminal as COM7 with its own port map and locks, or TCP or UDP to
// a reader in its own network namespace. The namespace is made once, by the
// first network test of a suite, as making one takes a good part of a second.
class ReaderOnLink {
 protected:
  static constexpr int kComPort = 7;

  // Why the link cannot be had here (the network needs root), or nothing.
  std::optional<std::string> PrepareLink(Link link) {
    link_ = link;
    if (link == Link::Serial) {
      mkdir(dir.File("ports").c_str(), 0755);
      mkdir(dir.File("locks").c_str(), 0755);
      setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
      setenv("ZORVAN_LOCK_DIR", dir.File("locks").c_str(), 1);
    } else {
      if (!ns) ns = std::make_unique<ReaderNamespace>();
      if (!ns->Available()) return ns->Why();
    }
    UseTimeouts(1500, 100);
    return std::nullopt;
  }

  // The reader answering from scenario, with the simulator's other args.
  std::unique_ptr<Simulator> StartReader(const std::string& scenario,
                                         std::vector<std::string> args) {
    std::ofstream(dir.File("scenario")) << scenario;
    args.insert(args.end(), {"--scenario", dir.File("scenario")});
    if (link_ == Link::Serial) {
      args.insert(args.end(), {"--com", std::to_string(kComPort), "--link-dir", dir.File("ports")});
      return std::make_unique<Simulator>(args);
    }
    args.insert(args.end(), {link_ == Link::Tcp ? "--tcp" : "--udp", std::to_string(kReaderPort)});
    return std::make_unique<Simulator>(args,
                                       std::vector<std::string>{"ip", "netns", "exec", ns->Name()});
  }

  void UseTimeouts(std::uint32_t total, std::uint32_t nextByte) {
    const std::uint8_t com = link_ == Link::Serial ? kComPort : 0;
    TPortParams port{sizeof port, com, {}, 115200, 10000, total, nextByte};
    lib->SetPortParams(&port);
    if (link_ == Link::Serial) return;
    TSockAddrIn remote{};
    remote.Family = AF_INET;
    remote.Port = htons(kReaderPort);
    inet_pton(AF_INET, ns->Reader().c_str(), &remote.Addr);
    lib->SetIPParams(link_ == Link::Tcp ? 1 : 2, remote);
  }

  void UseProtocol(bool addressByte, std::uint32_t checkMode) {
    TProtocolParams p{static_cast<std::uint8_t>(addressByte ? 0 : 1), {}, checkMode};
    lib->SetProtocolParams(&p);
  }

  Outcome Io(std::uint8_t command = 0x10) { return testing_support::Io(*lib, command); }
  ostrel::Bytes LastAnswer() { return testing_support::LastAnswer(*lib); }

  // For a suite's TearDownTestSuite: the namespace goes with the suite.
  static void DropNamespace() { ns.reset(); }

  // The client binds the reader's port number on this host, so tests
  // running side by side each take their own.
  inline static const std::uint16_t kReaderPort =
      static_cast<std::uint16_t>(20000 + getpid() % 40000);
  inline static std::unique_ptr<ReaderNamespace> ns;
  TempDir dir;
  std::unique_ptr<ostrel::Library> lib = std::make_unique<ostrel::Library>(
      ostrel::MakeSerialTransport(), ostrel::MakeNetworkTransport(), 0x04);

 private:
  Link link_ = Link::Serial;
};

}  // namespace testing_support
