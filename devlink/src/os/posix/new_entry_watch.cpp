#include "new_entry_watch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <mutex>

namespace ostrel {
namespace {

constexpr std::uint32_t kEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

class Watch {
 public:
  static Watch& Instance() {
    static Watch watch;
    return watch;
  }

  Watch() {
    ::pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                     [] { Instance().InChild(); });
  }

  ~Watch() {
    if (fd_ >= 0) ::close(fd_);
  }

  std::uint64_t Mark(const std::vector<std::string>& folders) {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (fd_ < 0 || folders != folders_) {
      if (!Begin(folders)) return 0;
    }
    if (DrainedSomething()) ++generation_;
    return broken_ ? 0 : generation_;
  }

 private:
  // A forked child inherits the parent's queue, which it must not read; the
  // inherited copy is only closed, which leaves the parent's watches be.
  void InChild() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    mutex_.unlock();
  }

  bool Begin(const std::vector<std::string>& folders) {
    if (fd_ >= 0) ::close(fd_);
    folders_ = folders;
    broken_ = false;
    ++generation_;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    for (const std::string& folder : folders) {
      // A folder that cannot be watched (a missing one may yet be made,
      // with a lock file in it) leaves every mark 0: nothing is then taken
      // to be unchanged.
      if (::inotify_add_watch(fd_, folder.c_str(), kEvents | IN_ONLYDIR) < 0) broken_ = true;
    }
    return true;
  }

  // True when any event was waiting. A folder that went away or moved, or a
  // queue that overflowed, leaves the watch unable to tell what came later:
  // it is then begun anew at the next mark.
  bool DrainedSomething() {
    alignas(inotify_event) char events[4096];
    bool any = false;
    for (;;) {
      const ssize_t n = ::read(fd_, events, sizeof events);
      if (n <= 0) break;
      any = true;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
          folders_.clear();
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return any;
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::vector<std::string> folders_;
  bool broken_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::uint64_t NewEntryWatch::Mark(const std::vector<std::string>& folders) {
  return Watch::Instance().Mark(folders);
}

}  // namespace ostrel
