#include "port_lock.h"

#include <windows.h>

namespace ostrel {
namespace {

constexpr char kLockPrefix[] = "OstrelCOM";

}  // namespace

struct PortLock::Os {
  HANDLE mutex = nullptr;
};

PortLock::PortLock() : os_(std::make_unique<Os>()) {}

PortLock::~PortLock() { Release(); }

std::string PortLockName(int comPort) { return kLockPrefix + std::to_string(comPort); }

// The named mutex every user of the library opens for the port. A holder
// that ended without giving it back leaves it abandoned: the wait then hands
// it to this caller, who gives it back at once and reports the failure, so
// the lock is free again for the next exchange.
PortLock::Outcome PortLock::Acquire(int comPort, std::uint32_t waitMs) {
  Release();
  const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, PortLockName(comPort).c_str());
  if (mutex == nullptr) return Outcome::Failed;
  switch (::WaitForSingleObject(mutex, waitMs)) {
    case WAIT_OBJECT_0:
      os_->mutex = mutex;
      return Outcome::Acquired;
    case WAIT_TIMEOUT:
      ::CloseHandle(mutex);
      return Outcome::TimedOut;
    case WAIT_ABANDONED:
      ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
      return Outcome::Failed;
    default:
      ::CloseHandle(mutex);
      return Outcome::Failed;
  }
}

void PortLock::Release() {
  if (os_->mutex == nullptr) return;
  ::ReleaseMutex(os_->mutex);
  ::CloseHandle(os_->mutex);
  os_->mutex = nullptr;
}

}  // namespace ostrel
