#include "port_lock.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_watch.h"
#include "lock_folder.h"
#include "lock_queue.h"
#include "millisecond_clock.h"

namespace ostrel {
namespace {

// How often a waiter tries again without being woken. The waiter before it
// in the queue wakes it by leaving, and a holder that uses the library
// wakes the first waiter by closing the lock file; these checks catch the
// holders that do neither: a program that unlocks without closing, or a
// lock folder whose changes inotify cannot see. Every check costs about as
// much CPU as the whole rest of the wait.
constexpr int kUnwatchedRecheckMs = 250;
constexpr int kWithoutWatchRecheckMs = 5;

constexpr std::uint32_t kCloseEvents = IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;

constexpr int kLockFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Whatever stands at the name may have been planted there (in a folder
// everyone may write): a link is never followed, only a regular file is
// taken (O_NONBLOCK keeps a FIFO from blocking the open), and the mode is
// changed only on a file this call made itself. Every user who may use the
// folder must be able to lock the file whoever made it, so it is opened for
// reading only and made with that mode despite the umask.
int OpenLockFile(const LockFolder& folder, const char* name) {
  constexpr int kFlags = kLockFileFlags;
  const mode_t mode = folder.ForTheGroup() ? 0660 : 0666;
  // A file removed between the two opens is simply looked for again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::openat(folder.Fd(), name, kFlags);
    if (fd >= 0) {
      if (IsRegularFile(fd)) return fd;
      ::close(fd);
      return -1;
    }
    if (errno != ENOENT) return -1;
    fd = ::openat(folder.Fd(), name, kFlags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      ::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The steady case, the lock file there already: one open by its whole
// path, under the same rules; -1 sends the caller the long way, through
// the folder, which makes the file or refuses what stands there.
int OpenExistingLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), kLockFileFlags);
  if (fd >= 0 && IsRegularFile(fd)) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool TryLock(int fd, bool* failed) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  *failed = errno != EWOULDBLOCK && errno != EINTR;
  return false;
}

std::string WatchPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

struct PortLock::Os {
  LockFolder folder;
  LockQueue queue;
  // The wait's watches, kept until the release: taking them away costs
  // microseconds that would otherwise lie between a waiter's wake-up and
  // its exchange, and after the release the waiter behind has the CPU.
  FileWatch watch;
  int fd = -1;

  void GiveUp(int lockFd) {
    queue.Leave();
    watch.Clear();
    ::close(lockFd);
  }
};

PortLock::PortLock() : os_(std::make_unique<Os>()) {}

PortLock::~PortLock() { Release(); }

std::string PortLockName(int comPort) { return kPortLockPrefix + std::to_string(comPort); }

PortLock::Outcome PortLock::Acquire(int comPort, std::uint32_t waitMs) {
  Release();
  const std::uint32_t start = MillisecondCounter();
  LockFolder& folder = os_->folder;
  const std::string& name = folder.LockName(comPort);
  int fd = OpenExistingLockFile(folder.LockPath());
  if (fd < 0) {
    if (!folder.Open()) return Outcome::Failed;
    fd = OpenLockFile(folder, name.c_str());
    if (fd < 0) return Outcome::Failed;
  }

  bool failed = false;
  const bool locked = TryLock(fd, &failed);
  if (locked && !LockQueue::WaitersPresent(fd)) {
    os_->fd = fd;
    return Outcome::Acquired;
  }
  // The queue's files go beside the lock file, in the folder held open.
  if (failed || !folder.Open()) {
    ::close(fd);
    return Outcome::Failed;
  }
  if (locked) {
    // Free, but others came first and are between a release and their try:
    // the lock is theirs. Closing the file gives it back and wakes the
    // first of them, which sleeps on the file's close.
    ::close(fd);
    fd = OpenLockFile(folder, name.c_str());
    if (fd < 0) return Outcome::Failed;
  }

  LockQueue& queue = os_->queue;
  const bool queued = queue.Join(folder.Fd(), name, fd, folder.ForTheGroup());
  FileWatch& watch = os_->watch;
  int watchedGeneration = -1;  // the node watched, by the queue's count
  bool lockWatched = false;
  for (;;) {
    const bool waitingBehind = queued && queue.Look() == LockQueue::Ahead::Waiting;
    if (!waitingBehind) {
      if (TryLock(fd, &failed)) {
        os_->fd = fd;
        return Outcome::Acquired;
      }
      if (failed) break;
      // Held although the node before left: that waiter gave up or died,
      // and the one before it is waited for in its stead.
      if (queued && queue.Skip()) continue;
    }
    const std::uint32_t elapsed = MillisecondCounter() - start;
    if (elapsed > waitMs) {
      os_->GiveUp(fd);
      return Outcome::TimedOut;
    }
    // A watch is set up once it is known what to wait for, and then the
    // lock or the node is looked at again at once, so that a release in
    // between is not missed. It watches the very file held open (through
    // /proc/self/fd), not whatever its name leads to later.
    if (waitingBehind && watchedGeneration != queue.Generation()) {
      watch.Add(WatchPath(queue.PredecessorFd()), kCloseEvents);
      watchedGeneration = queue.Generation();
      continue;
    }
    if (!waitingBehind && !lockWatched) {
      watch.Add(WatchPath(fd), kCloseEvents);
      lockWatched = true;
      continue;
    }
    // Never sleeps past the moment the wait has run out (strictly more
    // than waitMs), so the last try comes on time.
    watch.Pause(waitMs - elapsed + 1, kUnwatchedRecheckMs, kWithoutWatchRecheckMs);
  }
  os_->GiveUp(fd);
  return Outcome::Failed;
}

void PortLock::Release() {
  if (os_->fd < 0) return;
  // Unlocked first, so that the closes that wake the waiters come when the
  // lock is already free (the kernel tells of a close before it lets go of
  // the flock): the node's, which wakes the next in the queue, then the
  // lock file's, for a waiter that sleeps on the lock file (one that could
  // not join the queue, or the first behind a holder that never had to).
  ::flock(os_->fd, LOCK_UN);
  const bool wokeTheNext = os_->queue.WakeNext();
  ::close(os_->fd);
  os_->fd = -1;
  // On a busy machine the kernel puts the waiter just woken on this
  // process's CPU, where it would wait for its turn for as long as this
  // process runs on (and a program that exchanges in a loop comes straight
  // back to join the queue again, some twenty calls). Giving the CPU up
  // here lets it go at once; this process's tidying up comes once it has
  // its port and waits for the answer. Where nothing else waits for this
  // CPU the call returns at once.
  if (wokeTheNext) ::sched_yield();
  os_->queue.Leave();
  os_->watch.Clear();
}

}  // namespace ostrel
