/*
 * Gives a test a library whose serial port leads to a simulator process. The constructor points
 * the port map and the locks into a temporary folder and sets the port parameters, so a test calls
 * StartReader and then Io. Library and simulator meet in the ports folder, named to one by the
 * environment and to the other by --link-dir.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "exchange_driver.h"
#include "library.h"
#include "shipped_transports.h"
#include "simulator.h"
#include "temp_dir.h"

namespace testing_support {

// A library whose serial port 7 is a simulated reader on a pseudo-terminal,
// with its own port-map folder and port locks.
class SerialLine : public testing::Test {
 protected:
  static constexpr int kPort = 7;

  SerialLine() {
    mkdir(dir.File("ports").c_str(), 0755);
    mkdir(dir.File("locks").c_str(), 0755);
    setenv("ZORVAN_PORTS_DIR", dir.File("ports").c_str(), 1);
    setenv("ZORVAN_LOCK_DIR", dir.File("locks").c_str(), 1);
    UsePort(kPort);
  }

  // Returns once the simulator has reported ready; its constructor throws when that fails. An
  // empty scenario passes no --scenario at all.
  std::unique_ptr<Simulator> StartReader(std::vector<std::string> args,
                                         const std::string& scenario = "") {
    if (!scenario.empty()) {
      // The temporary stream closes at the end of this statement, so the scenario is on disk
      // before the simulator starts.
      std::ofstream(dir.File("scenario")) << scenario;
      args.push_back("--scenario");
      args.push_back(dir.File("scenario"));
    }
    args.insert(args.end(), {"--com", std::to_string(kPort), "--link-dir", dir.File("ports")});
    return std::make_unique<Simulator>(args);
  }

  void UsePort(int port, std::uint32_t baud = 9600, std::uint32_t waitPort = 100,
               std::uint32_t total = 1500, std::uint32_t nextByte = 100) {
    TPortParams p{sizeof p, static_cast<std::uint8_t>(port), {}, baud, waitPort, total, nextByte};
    lib->SetPortParams(&p);
  }

  void UseProtocol(bool addressByte, std::uint32_t checkMode) {
    TProtocolParams p{static_cast<std::uint8_t>(addressByte ? 0 : 1), {}, checkMode};
    lib->SetProtocolParams(&p);
  }

  testing_support::Outcome Io(std::uint8_t command, const ostrel::Bytes& params = {}) {
    return testing_support::Io(*lib, command, params);
  }
  ostrel::Bytes LastAnswer() { return testing_support::LastAnswer(*lib); }
  ostrel::Bytes LastRequest() { return testing_support::LastRequest(*lib); }

  // Declared before lib, so that lib is destroyed first, while the folder still exists.
  TempDir dir;
  std::unique_ptr<ostrel::Library> lib = std::make_unique<ostrel::Library>(
      ostrel::MakeSerialTransport(), ostrel::MakeNetworkTransport(), 0x04);
};

}  // namespace testing_support
