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
// byte waiting, otherwise waits at most 10 ms for one); "chunk_reads" has
// the same timeouts but asks for up to 256 bytes a ReadFile, which Windows
// answers as soon as the first byte is there; "blocking_reads" reads one
// byte with every read timeout zero, so that a ReadFile waits for its byte
// however long it takes: no library could read so (a silent reader would
// hold it for ever), but it is what Wine's serial emulation gives at its
// fastest. Each exchange's time, in microseconds, per round.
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

// Open, 8N1 at 115200, the read timeouts given, write, ReadFile of
// readSize bytes to FE (at most a second), close.
bool MinimalExchange(const std::string& device, const COMMTIMEOUTS& readTimeouts, DWORD readSize,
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
    std::uint8_t bytes[256];
    DWORD n = 0;
    ok = ::ReadFile(h, bytes, readSize, &n, nullptr) && ::GetTickCount64() - start < 1000;
    end = n > 0 && bytes[n - 1] == 0xFE;
  }
  ::CloseHandle(h);
  return ok;
}

bool LibraryExchange() {
  std::uint8_t data[Z_MAX_ANSWER_DATA];
  std::int32_t count = 0;
  const std::uint8_t result = Z_IO(0x01, 0x10, 0, nullptr, &count, data);
  if (result != Z_OK) std::fprintf(stderr, "Z_IO: result %u\n", result);
  return result == Z_OK;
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
  port.Size = sizeof port;
  Z_GetPortParams(&port);
  port.ComPort = static_cast<std::uint8_t>(com);
  port.BaudRate = 115200;
  port.WaitPortTimeout = 100;
  port.ReadTotalTimeout = 1000;
  port.ReadNextByteTimeout = 100;
  Z_SetPortParams(&port);
  TProtocolParams protocol{};
  protocol.CheckMode = cmSum;
  Z_SetProtocolParams(&protocol);

  Request sameReads;
  Request chunkReads;
  Request blockingReads;
  std::vector<bench_support::Variant> variants = {
      {"zio", LibraryExchange},
      {"same_reads", [&] { return MinimalExchange(device, kLibraryTimeouts, 1, sameReads); }},
      {"chunk_reads", [&] { return MinimalExchange(device, kLibraryTimeouts, 256, chunkReads); }},
      {"blocking_reads",
       [&] { return MinimalExchange(device, kBlockingTimeouts, 1, blockingReads); }},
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
