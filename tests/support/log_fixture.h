#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exchange_log.h"
#include "library.h"
#include "scripted_transport.h"
#include "temp_dir.h"

namespace testing_support {

// Log parameters with the default marks and the given flags.
inline TLogParams Params(std::uint16_t flags, std::uint8_t wrapLimit = 0,
                         const char* reqMark = "> ") {
  TLogParams p{};
  p.Size = sizeof p;
  std::strcpy(p.ReqMark, reqMark);
  std::strcpy(p.AnswMark, "< ");
  p.Flags = flags;
  p.WrapLimit = wrapLimit;
  return p;
}

// An exchange log and a fresh folder for its files.
class LogFileTest : public testing::Test {
 protected:
  TLogParams Named(std::uint16_t flags, const std::string& path) {
    TLogParams p = Params(flags);
    std::strncpy(p.FileName, path.c_str(), sizeof p.FileName - 1);
    return p;
  }

  TempDir dir;
  ostrel::ExchangeLog log;
};

// A library on scripted transports, with the serial port selected.
class LoggedExchange : public testing::Test {
 protected:
  LoggedExchange() {
    auto serial = std::make_unique<ScriptedTransport>(&requests);
    serial_ = serial.get();
    lib = std::make_unique<ostrel::Library>(std::move(serial),
                                            std::make_unique<ScriptedTransport>(&requests), 0x04);
    TPortParams port{sizeof port, 1, {}, 9600, 100, 100, 100};
    lib->SetPortParams(&port);
  }

  void UseLog(std::uint16_t flags, const std::string& path) {
    TLogParams p = Params(flags);
    std::strncpy(p.FileName, path.c_str(), sizeof p.FileName - 1);
    lib->SetLogParams(&p);
    ASSERT_TRUE(lib->EnableLog());
  }

  std::uint8_t Io() {
    std::uint8_t answer[Z_MAX_ANSWER_DATA];
    std::int32_t length = 0;
    return lib->IO(0x01, 0x10, 0, nullptr, &length, answer);
  }

  TempDir dir;
  std::vector<ostrel::Bytes> requests;
  ScriptedTransport* serial_;
  std::unique_ptr<ostrel::Library> lib;
};

}  // namespace testing_support
