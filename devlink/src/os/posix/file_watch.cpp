#include "file_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "millisecond_clock.h"

namespace ostrel {
namespace {

// The process's one inotify instance, kept for the life of the library:
// closing an instance waits for the kernel to retire its watches, which
// takes milliseconds, while removing a watch does not. A forked child makes
// its own, so that parent and child never read each other's events; a
// process that had none (the user's limit of instances reached) asks again
// at its next wait.
class Instance {
 public:
  static int Descriptor() {
    static Instance instance;
    if (instance.owner_ != ::getpid()) {
      // The parent's copy is only closed here, which leaves its watches be.
      if (instance.fd_ >= 0) ::close(instance.fd_);
      instance.fd_ = -1;
      instance.owner_ = ::getpid();
    }
    if (instance.fd_ < 0) instance.fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return instance.fd_;
  }

  ~Instance() {
    if (fd_ >= 0 && owner_ == ::getpid()) ::close(fd_);
  }

 private:
  int fd_ = -1;
  pid_t owner_ = 0;
};

// A read returns whole events only: one that left room for the largest
// event took every event there was, and a second read to find the queue
// empty would be one more call on the way of every wake-up.
void DropEvents(int fd) {
  constexpr ssize_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;
  alignas(inotify_event) char events[4096];
  while (::read(fd, events, sizeof events) > static_cast<ssize_t>(sizeof events) - kLargestEvent) {
  }
}

}  // namespace

FileWatch::~FileWatch() { Clear(); }

void FileWatch::Clear() {
  settleChecks_ = 0;
  if (watches_.empty()) return;
  const int fd = Instance::Descriptor();
  for (int wd : watches_) ::inotify_rm_watch(fd, wd);
  watches_.clear();
}

bool FileWatch::Add(const std::string& path, std::uint32_t mask) {
  const int fd = Instance::Descriptor();
  if (fd < 0) return false;
  // What earlier waits left in the queue is no news for this one.
  if (watches_.empty()) DropEvents(fd);
  const int wd = ::inotify_add_watch(fd, path.c_str(), mask);
  if (wd < 0) return false;
  if (std::find(watches_.begin(), watches_.end(), wd) == watches_.end()) watches_.push_back(wd);
  return true;
}

void FileWatch::Pause(std::uint32_t leftMs, int recheckMs, int unwatchedMs) {
  // A holder that dies closes its files a moment before the kernel drops
  // its locks, so a waiter woken by such a close looks again shortly after.
  constexpr int kSettleMs = 1;
  constexpr int kSettleChecks = 3;
  int pause = watches_.empty() ? unwatchedMs : recheckMs;
  if (settleChecks_ > 0) {
    pause = kSettleMs;
    --settleChecks_;
  }
  if (Wait(static_cast<int>(std::min<std::uint32_t>(leftMs, static_cast<std::uint32_t>(pause)))))
    settleChecks_ = kSettleChecks;
}

bool FileWatch::Wait(int timeoutMs) {
  if (watches_.empty()) {
    SleepMilliseconds(static_cast<std::uint32_t>(timeoutMs));
    return false;
  }
  const int fd = Instance::Descriptor();
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  DropEvents(fd);
  return true;
}

}  // namespace ostrel
