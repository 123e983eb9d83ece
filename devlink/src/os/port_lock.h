#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

// The system-wide lock of one serial port number, shared by every process
// that uses the library, held around a whole exchange. A holder that dies
// gives it up at once.
class PortLock {
 public:
  enum class Outcome { Acquired, TimedOut, Failed };

  // Waits up to waitMs milliseconds for the lock of port comPort.
  Outcome Acquire(int comPort, std::uint32_t waitMs);
  void Release();

  PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;
  ~PortLock();

 private:
  // The held lock as the operating system holds it.
  struct Os;
  std::unique_ptr<Os> os_;
};

// The lock's name: the prefix and the port number in decimal.
std::string PortLockName(int comPort);

}  // namespace ostrel
