#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bytes.h"

namespace ostrel {

// One open serial line, held by this exchange alone.
class SerialPort {
 public:
  enum class ReadStatus { Data, Nothing, Failed };
  // Busy: another program has the line (it may let go of it soon); Failed:
  // the device is not there or may not be opened.
  enum class OpenStatus { Opened, Busy, Failed };

  // Opens device for this exchange alone, waiting while another program
  // has it until more than waitMs have passed since start (a value of
  // MillisecondCounter); Busy when that wait ran out.
  OpenStatus Open(const std::string& device, std::uint32_t start, std::uint32_t waitMs);
  // The same for the device that port comPort stands for now (the port
  // map's, SerialDevicePath).
  OpenStatus OpenPort(int comPort, std::uint32_t start, std::uint32_t waitMs);
  void Close();

  // Raw 8N1 at baudRate, any rate the driver can make; DTR off and RTS on.
  // Failures are ignored: a line that takes no settings is still read.
  void Configure(std::uint32_t baudRate);

  // Drops whatever waits in both directions.
  void Purge();

  // Sends all of data, waiting as long as the line needs for its bytes
  // (WriteAllowanceMs); returns how many went out.
  std::size_t Write(ByteView data);

  // Waits up to timeoutMs for bytes and reads what is waiting, at most
  // capacity bytes. A line that went away reads as Failed at once; bytes
  // that another reader of the line took first read as Nothing.
  ReadStatus Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs, std::size_t* count);

  SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

 private:
  // The open device as the operating system holds it.
  struct Os;
  std::unique_ptr<Os> os_;
};

// How long a write of byteCount bytes may take: 10 ms a byte and 500 ms, as
// the line's write timeouts allow, cut to the longest wait a poll can be
// given (about 24 days) so that a huge request cannot wrap it around.
constexpr std::uint32_t WriteAllowanceMs(std::size_t byteCount) {
  constexpr std::uint64_t kMsPerByte = 10;
  constexpr std::uint64_t kConstantMs = 500;
  constexpr std::uint64_t kLongest = INT32_MAX;
  const std::uint64_t bytes = byteCount;
  if (bytes >= kLongest / kMsPerByte) return static_cast<std::uint32_t>(kLongest);
  return static_cast<std::uint32_t>(std::min(kLongest, kConstantMs + kMsPerByte * bytes));
}

}  // namespace ostrel
