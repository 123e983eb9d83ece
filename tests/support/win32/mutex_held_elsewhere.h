#pragma once

#include <windows.h>

#include <string>
#include <thread>

namespace testing_support {

// A named mutex (a port lock OstrelCOM<n>) held by another thread from
// construction until Release: a mutex belongs to its owner thread, so this
// thread cannot stand in for the other holder.
class MutexHeldElsewhere {
 public:
  explicit MutexHeldElsewhere(const std::string& name)
      : held_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        release_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        holder_([this, name] {
          const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name.c_str());
          ::SetEvent(held_);
          ::WaitForSingleObject(release_, INFINITE);
          ::ReleaseMutex(mutex);
          ::CloseHandle(mutex);
        }) {
    ::WaitForSingleObject(held_, INFINITE);
  }
  ~MutexHeldElsewhere() {
    Release();
    ::CloseHandle(held_);
    ::CloseHandle(release_);
  }
  MutexHeldElsewhere(const MutexHeldElsewhere&) = delete;
  MutexHeldElsewhere& operator=(const MutexHeldElsewhere&) = delete;

  // Gives the mutex back and waits until the holder thread has ended.
  void Release() {
    if (!holder_.joinable()) return;
    ::SetEvent(release_);
    holder_.join();
  }

 private:
  HANDLE held_;
  HANDLE release_;
  std::thread holder_;
};

}  // namespace testing_support
