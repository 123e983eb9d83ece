#include "lock_queue.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace ostrel {
namespace {

constexpr int kNameDigits = 16;

// The shared lock on the first byte of the lock file that says a waiter is
// there.
struct flock WaiterMark(short type) {
  struct flock mark {};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = 0;
  mark.l_len = 1;
  return mark;
}

// Node names are drawn at random (and made only where there was none), so
// that a name a waiter still waits for is never a newer waiter's; drawn
// from the kernel, as a forked child would repeat its parent's generator.
std::string RandomDigits() {
  unsigned long long value = 0;
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
    value = static_cast<unsigned long long>(::getpid()) << 32 ^
            reinterpret_cast<std::uintptr_t>(&value);
  char digits[kNameDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", value);
  return digits;
}

int OpenNodeFile(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool LockQueue::WaitersPresent(int lockFd) {
  struct flock mark = WaiterMark(F_WRLCK);
  return ::fcntl(lockFd, F_OFD_GETLK, &mark) == 0 && mark.l_type != F_UNLCK;
}

bool LockQueue::ValidNodeName(const std::string& name) const {
  if (name.size() != prefix_.size() + kNameDigits || name.compare(0, prefix_.size(), prefix_) != 0)
    return false;
  for (std::size_t i = prefix_.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return name != ownName_;
}

bool LockQueue::Join(int folder, const std::string& lockName, int lockFd, bool forTheGroup) {
  Leave();
  folder_ = folder;
  prefix_ = lockName + ".w";
  struct flock mark = WaiterMark(F_RDLCK);
  if (::fcntl(lockFd, F_OFD_SETLK, &mark) != 0) return false;
  // Unless the queue can be joined, the mark goes again: closing the lock
  // file takes it away in every other case.
  const auto fail = [&] {
    Leave();
    struct flock unmark = WaiterMark(F_UNLCK);
    ::fcntl(lockFd, F_OFD_SETLK, &unmark);
    return false;
  };
  for (int attempt = 0; attempt < 4 && ownFd_ < 0; ++attempt) {
    ownName_ = prefix_ + RandomDigits();
    ownFd_ = ::openat(folder, ownName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    if (ownFd_ < 0 && errno != EEXIST) break;
  }
  if (ownFd_ < 0 || ::flock(ownFd_, LOCK_EX | LOCK_NB) != 0) return fail();
  // The waiter behind must be able to open it, whatever the umask.
  ::fchmod(ownFd_, forTheGroup ? 0640 : 0644);

  const std::string tail = lockName + ".tail";
  const std::string swap = ownName_ + "t";
  if (::symlinkat(ownName_.c_str(), folder, swap.c_str()) != 0) return fail();
  bool first = false;
  int swapped = ::renameat2(folder, swap.c_str(), folder, tail.c_str(), RENAME_EXCHANGE);
  if (swapped != 0 && errno == ENOENT) {
    swapped = ::renameat2(folder, swap.c_str(), folder, tail.c_str(), RENAME_NOREPLACE);
    first = swapped == 0;
    if (swapped != 0 && errno == EEXIST)
      swapped = ::renameat2(folder, swap.c_str(), folder, tail.c_str(), RENAME_EXCHANGE);
  }
  if (swapped != 0) {
    ::unlinkat(folder, swap.c_str(), 0);
    return fail();
  }
  if (!first) {
    char before[256];
    const ssize_t n = ::readlinkat(folder, swap.c_str(), before, sizeof before);
    ::unlinkat(folder, swap.c_str(), 0);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof before)
      OpenPredecessor(std::string(before, static_cast<std::size_t>(n)));
  }
  TellSuccessors();
  return true;
}

void LockQueue::OpenPredecessor(const std::string& name) {
  ClosePredecessor(false);
  ++generation_;
  if (!ValidNodeName(name)) return;
  predFd_ = OpenNodeFile(folder_, name);
  if (predFd_ >= 0) predName_ = name;
}

// A node whose flock nobody holds was left: by a waiter that had its turn
// or gave up (and took the node away, or is about to), or by one that
// died, whose node nobody else takes away. Its links are counted first:
// a node already taken away, as nearly every one is by then, needs no look
// at its flock.
void LockQueue::ClosePredecessor(bool removeIfLeft) {
  if (predFd_ < 0) return;
  struct stat st {};
  if (removeIfLeft && ::fstat(predFd_, &st) == 0 && st.st_nlink > 0 && Look() == Ahead::Gone)
    ::unlinkat(folder_, predName_.c_str(), 0);
  ::close(predFd_);
  predFd_ = -1;
  predName_.clear();
}

// The node tells whom it waits for, so that the waiter behind can wait for
// that one in its stead should this one leave first.
void LockQueue::TellSuccessors() {
  if (ownFd_ < 0) return;
  if (predName_.empty()) {
    if (::ftruncate(ownFd_, 0) != 0) return;
  } else {
    if (::pwrite(ownFd_, predName_.data(), predName_.size(), 0) < 0) return;
  }
}

LockQueue::Ahead LockQueue::Look() {
  if (predFd_ < 0) return Ahead::Gone;
  if (::flock(predFd_, LOCK_SH | LOCK_NB) != 0) return Ahead::Waiting;
  return Ahead::Gone;
}

bool LockQueue::Skip() {
  if (predFd_ < 0) return false;
  char before[256];
  const ssize_t n = ::pread(predFd_, before, sizeof before, 0);
  const std::string next = n > 0 ? std::string(before, static_cast<std::size_t>(n)) : "";
  ClosePredecessor(true);
  OpenPredecessor(next);
  TellSuccessors();
  return predFd_ >= 0;
}

bool LockQueue::WakeNext() {
  if (ownFd_ < 0) return false;
  // Unlocked before the close, as the kernel tells of a close before it
  // lets go of the file's flock: the waiter woken must find the node let
  // go, not sleep on again.
  ::flock(ownFd_, LOCK_UN);
  ::close(ownFd_);
  ownFd_ = -1;
  return true;
}

void LockQueue::Leave() {
  // Let go of first, which wakes the waiter behind, and only then taken
  // away: a node found let go and still there is taken away by whoever
  // finds it, so the order costs nothing.
  WakeNext();
  if (!ownName_.empty()) ::unlinkat(folder_, ownName_.c_str(), 0);
  ownName_.clear();
  ClosePredecessor(true);
}

}  // namespace ostrel
