#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bytes.h"

namespace ostrel {

// One open serial line, held by this process alone.
class SerialPort {
 public:
  enum class ReadStatus { Data, Nothing, Failed };

  bool Open(const std::string& device);
  void Close();

  // Raw 8N1 at baudRate, any rate the driver can make; DTR off and RTS on.
  // Failures are ignored: a line that takes no settings is still read.
  void Configure(std::uint32_t baudRate);

  // Drops whatever waits in both directions.
  void Purge();

  // Sends all of data, waiting as long as the line needs for its bytes;
  // returns how many went out.
  std::size_t Write(ByteView data);

  // Waits up to timeoutMs for bytes and reads what is waiting, at most
  // capacity bytes. A line that went away reads as Failed at once.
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

}  // namespace ostrel
