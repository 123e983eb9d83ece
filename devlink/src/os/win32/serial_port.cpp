#include "serial_port.h"

#include <windows.h>

#include "millisecond_clock.h"
#include "port_map.h"

namespace ostrel {
namespace {

constexpr DWORD kQueueSize = 1024;
// A read of what waits returns at once; with nothing waiting it waits at
// most 10 ms for one byte. A write may take 10 ms per byte plus 500 ms.
constexpr COMMTIMEOUTS kTimeouts{MAXDWORD, MAXDWORD, 10, 10, 500};
constexpr std::uint32_t kBusyRetryMs = 20;

}  // namespace

struct SerialPort::Os {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

SerialPort::SerialPort() : os_(std::make_unique<Os>()) {}

SerialPort::~SerialPort() { Close(); }

// No sharing: a port another program has open is refused with
// ERROR_ACCESS_DENIED, and is asked for again until the wait runs out (a
// program that lets go is not announced, so the asking is every 20 ms).
SerialPort::OpenStatus SerialPort::Open(const std::string& device, std::uint32_t start,
                                        std::uint32_t waitMs) {
  Close();
  for (;;) {
    const HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      os_->handle = h;
      return OpenStatus::Opened;
    }
    if (::GetLastError() != ERROR_ACCESS_DENIED) return OpenStatus::Failed;
    if (static_cast<std::uint32_t>(MillisecondCounter() - start) > waitMs) {
      return OpenStatus::Busy;
    }
    SleepMilliseconds(kBusyRetryMs);
  }
}

SerialPort::OpenStatus SerialPort::OpenPort(int comPort, std::uint32_t start,
                                            std::uint32_t waitMs) {
  return Open(SerialDevicePath(comPort), start, waitMs);
}

void SerialPort::Close() {
  if (os_->handle == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(os_->handle);
  os_->handle = INVALID_HANDLE_VALUE;
}

void SerialPort::Configure(std::uint32_t baudRate) {
  const HANDLE h = os_->handle;
  ::SetupComm(h, kQueueSize, kQueueSize);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (::GetCommState(h, &dcb)) {
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    ::SetCommState(h, &dcb);
  }
  COMMTIMEOUTS timeouts = kTimeouts;
  ::SetCommTimeouts(h, &timeouts);
  // Their results are ignored: a line without modem lines (under Wine a
  // pseudo-terminal, error 50) is still read.
  ::EscapeCommFunction(h, CLRDTR);
  ::EscapeCommFunction(h, SETRTS);
}

void SerialPort::Purge() {
  ::PurgeComm(os_->handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

std::size_t SerialPort::Write(ByteView data) {
  DWORD written = 0;
  if (!::WriteFile(os_->handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
    return 0;
  }
  return written;
}

// Each ReadFile waits at most 10 ms (the read timeouts above), so the wait
// is a run of them until a byte comes or timeoutMs has passed. One byte a
// call, never what the buffer would take: Windows ends a longer read at the
// first byte with these timeouts, but Wine's serial emulation waits out
// the whole 10 ms unless every byte asked for has come, which made each
// exchange under Wine 10 ms long.
SerialPort::ReadStatus SerialPort::Read(std::uint8_t* buffer, std::size_t /*capacity*/,
                                        int timeoutMs, std::size_t* count) {
  *count = 0;
  const std::uint32_t start = MillisecondCounter();
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(os_->handle, buffer, 1, &n, nullptr)) {
      return ReadStatus::Failed;
    }
    if (n > 0) {
      *count = n;
      return ReadStatus::Data;
    }
    if (static_cast<std::int64_t>(MillisecondCounter() - start) >= timeoutMs) {
      return ReadStatus::Nothing;
    }
  }
}

}  // namespace ostrel
