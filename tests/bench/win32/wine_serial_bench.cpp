// One serial exchange under Wine: Z_IO through Ostrel232.dll side by side
// with minimal Win32 clients doing the same exchange (command 10 to reader
// 01, sum check) with the simulator on COM<n>, taking turns exchange by
// exchange in rounds (paired_rounds.h).
//
//   wine_serial_bench OUT.json COM [ROUNDS]
//
// The minimal clients open the port, set 8N1, write the request, read to
// the closing FE and close. "same_reads" reads as the library does, one
// byte per ReadFile with the library's COMMTIMEOUTS (a read returns with a
// byte waiting, otherwise waits at most 10 ms for one); "blocking_reads"
// reads with every read timeout zero, so that a ReadFile of one byte waits
// for that byte however long it takes: no library could read so (a silent
// reader would hold it for ever), but it is what Wine's serial emulation
// gives at its fastest. Each exchange's time, in microseconds, per round.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ostrel232.h"
#include "paired_rounds.h"

namespace {

constexpr COMMTIMEOUTS kLibraryTimeouts{MAXDWORD, MAXDWORD, 10, 10, 500};
constexpr COMMTIMEOUTS kBlockingTimeouts{0, 0, 0, 10, 500};

// The next request frame: FD 01 <sequence> 10 <sum> FE.
class Request {
 public:
  const std::uint8_t* Next() {
    sequence_ = static_cast<std::uint8_t>((sequence_ + 1) % 200);
    frame_[2] = sequence_;
    frame_[4] = static_cast<std::uint8_t>(0x01 + sequence_ + 0x10);
    return frame_;
  }
  static constexpr DWORD kSize = 6;

 private:
  std::uint8_t sequence_ = 0;
  std::uint8_t frame_[kSize] = {0xFD, 0x01, 0x00, 0x10, 0x00, 0xFE};
};

// Open, 8N1 at 115200, the read timeouts given, write, one byte per
// ReadFile to FE (at most a second), close.
bool MinimalExchange(const std::string& device, const COMMTIMEOUTS& readTimeouts,
                     Request& request) {
  const HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ::GetCommState(h, &dcb);
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  ::SetCommState(h, &dcb);
  COMMTIMEOUTS timeouts = readTimeouts;
  ::SetCommTimeouts(h, &timeouts);
  DWORD written = 0;
  bool ok = ::WriteFile(h, request.Next(), Request::kSize, &written, nullptr) &&
            written == Request::kSize;
  const ULONGLONG start = ::GetTickCount64();
  for (bool end = false; ok && !end;) {
    std::uint8_t byte = 0;
    DWORD n = 0;
    ok = ::ReadFile(h, &byte, 1, &n, nullptr) && ::GetTickCount64() - start < 1000;
    end = n == 1 && byte == 0xFE;
  }
  ::CloseHandle(h);
  return ok;
}

bool LibraryExchange() {
  std::uint8_t data[Z_MAX_ANSWER_DATA];
  std::int32_t count = 0;
  return Z_IO(0x01, 0x10, 0, nullptr, &count, data) == Z_OK;
}

void WriteJson(const std::string& path, const bench_support::RoundTimes& times) {
  std::ofstream out(path);
  out << "{\"error\": \"" << times.error << "\", \"us_per_round\": {";
  for (std::size_t v = 0; v < times.names.size(); ++v) {
    out << (v ? ", " : "") << "\"" << times.names[v] << "\": [";
    for (std::size_t r = 0; r < times.perRound[v].size(); ++r) {
      out << (r ? ", " : "") << times.perRound[v][r];
    }
    out << "]";
  }
  out << "}}\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wine_serial_bench OUT.json COM [ROUNDS]\n");
    return 2;
  }
  const int com = std::atoi(argv[2]);
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;
  const std::string device = "\\\\.\\COM" + std::to_string(com);

  TPortParams port{};
  Z_GetPortParams(&port);
  port.ComPort = static_cast<std::uint8_t>(com);
  port.BaudRate = 115200;
  Z_SetPortParams(&port);
  TProtocolParams protocol{};
  protocol.CheckMode = cmSum;
  Z_SetProtocolParams(&protocol);

  Request sameReads;
  Request blockingReads;
  std::vector<bench_support::Variant> variants = {
      {"zio", LibraryExchange},
      {"same_reads", [&] { return MinimalExchange(device, kLibraryTimeouts, sameReads); }},
      {"blocking_reads",
       [&] { return MinimalExchange(device, kBlockingTimeouts, blockingReads); }},
  };
  const auto times = bench_support::RunPairedRounds(variants, rounds, 20, 1);
  WriteJson(argv[1], times);
  for (std::size_t v = 0; v < times.names.size(); ++v) {
    std::printf("%-15s %8.0f us\n", times.names[v].c_str(),
                bench_support::Median(times.perRound[v]));
  }
  if (!times.error.empty()) std::fprintf(stderr, "%s\n", times.error.c_str());
  return times.error.empty() ? 0 : 1;
}
