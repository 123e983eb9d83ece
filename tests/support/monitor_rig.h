#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library.h"
#include "monitor_process.h"
#include "network_namespace.h"
#include "simulator.h"
#include "temp_dir.h"

namespace testing_support {

enum class MonitoredLink { Serial, Tcp, Udp };

inline const char* LinkName(MonitoredLink link) {
  return link == MonitoredLink::Serial ? "Serial" : link == MonitoredLink::Tcp ? "Tcp" : "Udp";
}

// The simulator as the reader, zorvan monitor between it and a host
// program, and the library as that host: on a serial line (the reader on
// COM7, the host on the monitor's COM8) or over TCP or UDP (reader and
// monitor in a network namespace, the monitor listening where the host
// connects).
class MonitorRig : public testing::TestWithParam<MonitoredLink> {
 protected:
  static constexpr int kReaderCom = 7;
  static constexpr int kHostCom = 8;
  static constexpr std::uint32_t kTimeoutMs = 300;
  static constexpr std::uint32_t kByteTimeoutMs = 50;

  void SetUp() override {
    mkdir(dir.File("ports").c_str(), 0755);
    mkdir(dir.File("locks").c_str(), 0755);
    setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
    setenv("ZORVAN_LOCK_DIR", dir.File("locks").c_str(), 1);
    std::filesystem::copy_file(ZORVAN_SAMPLE_STORE, dir.File("machine.reg"));
    setenv("ZORVAN_MACHINE_STORE", dir.File("machine.reg").c_str(), 1);
    setenv("ZORVAN_USER_STORE", dir.File("user.reg").c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    if (GetParam() != MonitoredLink::Serial) {
      ns = std::make_unique<ReaderNamespace>();
      if (!ns->Available()) GTEST_SKIP() << ns->Why();
    }
  }

  // The reader on COM7, or over TCP or UDP inside the namespace: where only the
  // monitor reaches it, or, direct, where the host does.
  std::unique_ptr<Simulator> StartReader(std::vector<std::string> args, bool direct = false) {
    if (GetParam() == MonitoredLink::Serial) {
      args.insert(args.end(),
                  {"--com", std::to_string(kReaderCom), "--link-dir", dir.File("ports")});
      return std::make_unique<Simulator>(args);
    }
    // The monitor takes the namespace's outer address; the reader listens
    // beside it on the same port number, inside.
    args.insert(args.end(), {"--bind", direct ? ns->Reader() : "127.0.0.1", NetworkOption(),
                             std::to_string(port)});
    return std::make_unique<Simulator>(args,
                                       std::vector<std::string>{"ip", "netns", "exec", ns->Name()});
  }

  std::unique_ptr<MonitorProcess> StartMonitor(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--timeout", std::to_string(kTimeoutMs), "--byte-timeout",
                             std::to_string(kByteTimeoutMs)});
    if (GetParam() == MonitoredLink::Serial) {
      args.insert(args.end(), {"--com", std::to_string(kReaderCom), "--host-com",
                               std::to_string(kHostCom), "--link-dir", dir.File("ports")});
      return std::make_unique<MonitorProcess>(args);
    }
    args.insert(args.end(), {NetworkOption(), "127.0.0.1:" + std::to_string(port), "--listen",
                             ns->Reader() + ":" + std::to_string(port)});
    return std::make_unique<MonitorProcess>(
        args, std::vector<std::string>{"ip", "netns", "exec", ns->Name()});
  }

  // The library as the host program: through the monitor, or straight to
  // the reader when direct.
  void UseHost(ostrel::Library& lib, bool direct = false, std::uint32_t timeoutMs = kTimeoutMs) {
    const std::uint8_t com =
        GetParam() == MonitoredLink::Serial ? (direct ? kReaderCom : kHostCom) : 0;
    TPortParams p{sizeof p, com, {}, 115200, 2000, timeoutMs, kByteTimeoutMs};
    lib.SetPortParams(&p);
    TProtocolParams protocol{0, {}, 1};
    lib.SetProtocolParams(&protocol);
    if (GetParam() == MonitoredLink::Serial) return;
    TSockAddrIn remote{};
    remote.Family = AF_INET;
    remote.Port = htons(port);
    inet_pton(AF_INET, ns->Reader().c_str(), &remote.Addr);
    lib.SetIPParams(GetParam() == MonitoredLink::Tcp ? 1 : 2, remote);
  }

  const char* NetworkOption() const { return GetParam() == MonitoredLink::Tcp ? "--tcp" : "--udp"; }

  TempDir dir;
  std::unique_ptr<ReaderNamespace> ns;
  const std::uint16_t port = static_cast<std::uint16_t>(21000 + getpid() % 30000);
};

}  // namespace testing_support
