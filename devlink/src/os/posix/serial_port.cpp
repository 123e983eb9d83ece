// termios2 comes from the kernel's headers, which clash with <termios.h>;
// this file therefore speaks to the tty driver with ioctl alone.
#include "serial_port.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "file_watch.h"
#include "line_users.h"
#include "millisecond_clock.h"
#include "port_link.h"
#include "raw_line.h"
#include "uucp_lock.h"

namespace ostrel {
namespace {

// How often a line that another program has is looked at again without a
// sign that it let go (see WatchTheLine): for a program that clears its
// exclusive flag without closing, or a change inotify cannot see.
constexpr int kBusyRecheckMs = 250;
constexpr int kBusyRecheckWithoutWatchMs = 20;

// An exclusive flag that nobody keeps: the device's flock is free and no
// other process has the line open. A real port's driver forgets the flag at
// its last close; a pseudo-terminal keeps it for as long as its far end is
// open, so a program killed during an exchange leaves it behind. Only root
// ever sees it (anyone else's open is refused with EBUSY): the look at
// every process's descriptors costs milliseconds, and is taken only then.
bool FlagLeftByTheDead(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const DeviceOpeners others = OthersWithDeviceOpen(st.st_rdev);
  return others.processes.empty() && !others.hidden;
}

// The line is this exchange's only when nobody else has it: not under
// another descriptor's flock (picocom's way, which binds root too), not
// made exclusive by another program that still has it (only root opens
// such a line at all). Then it is taken both ways, so that those programs
// see it taken as well. The flock is asked first: it tells whether the
// flag's setter may still be there.
SerialPort::OpenStatus Claim(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0)
    return errno == EWOULDBLOCK ? SerialPort::OpenStatus::Busy : SerialPort::OpenStatus::Failed;
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive && !FlagLeftByTheDead(fd)) {
    ::flock(fd, LOCK_UN);
    return SerialPort::OpenStatus::Busy;
  }
  return ::ioctl(fd, TIOCEXCL) == 0 ? SerialPort::OpenStatus::Opened
                                    : SerialPort::OpenStatus::Failed;
}

// A device that some session has as its controlling terminal is a person's
// shell or a getty's console (a pseudo-terminal's number is reused at once,
// so a port-map link left by a simulator that was killed comes to lead to
// someone's terminal window): it is never touched, not even opened. Asked
// again only when the port's path comes to lead to another file.
bool IsSomeonesTerminal(UucpLockCheck& uucp, std::uint64_t* checkedAt, bool* terminal) {
  if (*checkedAt != uucp.Generation()) {
    *terminal = uucp.DeviceNumber() != 0 && SessionOfTerminal(uucp.DeviceNumber()).has_value();
    *checkedAt = uucp.Generation();
  }
  return *terminal;
}

// One look at the line. A descriptor opened while another program has the
// line stays open in *fd for the next look: closing it would wake this
// waiter's own watch.
SerialPort::OpenStatus TryToOpen(const std::string& device, const FileIdentity* link, int* fd,
                                 UucpLockCheck& uucp, std::uint64_t* terminalCheckedAt,
                                 bool* terminal) {
  // Asked before opening: opening a real port may already stir its lines
  // under the program that has it.
  if (uucp.HeldByOther(device, link)) return SerialPort::OpenStatus::Busy;
  if (IsSomeonesTerminal(uucp, terminalCheckedAt, terminal)) return SerialPort::OpenStatus::Failed;
  if (*fd < 0) {
    *fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY: another program made the line exclusive. A device that is
    // missing or not permitted is no matter of waiting.
    if (*fd < 0)
      return errno == EBUSY ? SerialPort::OpenStatus::Busy : SerialPort::OpenStatus::Failed;
  }
  return Claim(*fd);
}

// The signs that another program let go of the line: a descriptor of the
// device closed (picocom, screen) or a UUCP lock file removed.
void WatchTheLine(FileWatch& watch, const std::string& device) {
  watch.Add(device, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
  for (const char* folder : kUucpLockFolders) watch.Add(folder, IN_DELETE | IN_MOVED_FROM);
}

}  // namespace

struct SerialPort::Os {
  OpenStatus Open(const std::string& device, const FileIdentity* link, std::uint32_t start,
                  std::uint32_t waitMs);

  int fd = -1;
  bool madeExclusive = false;
  UucpLockCheck uucp;  // and with it the device file the open line finally is
  // Whether that file is some session's controlling terminal, as found for
  // the uucp check's generation terminalCheckedAt (0: not yet asked).
  std::uint64_t terminalCheckedAt = 0;
  bool someonesTerminal = false;
  // The device file last found to have no modem lines (a pseudo-terminal
  // answers TIOCMGET with ENOTTY), so that the lines are not asked for in
  // vain on every exchange. A port-map link that comes to lead elsewhere
  // leads to another file, whose lines are asked for again.
  std::string withoutModemLines;
  PortLinkLookup portMap;
};

SerialPort::SerialPort() : os_(std::make_unique<Os>()) {}

SerialPort::~SerialPort() { Close(); }

SerialPort::OpenStatus SerialPort::Open(const std::string& device, std::uint32_t start,
                                        std::uint32_t waitMs) {
  Close();
  return os_->Open(device, nullptr, start, waitMs);
}

SerialPort::OpenStatus SerialPort::OpenPort(int comPort, std::uint32_t start,
                                            std::uint32_t waitMs) {
  Close();
  std::optional<FileIdentity> link;
  const std::string& device = os_->portMap.Find(comPort, &link);
  return os_->Open(device, link ? &*link : nullptr, start, waitMs);
}

// link: what the port map saw of device's link just now; a second look, after
// a wait, looks afresh.
SerialPort::OpenStatus SerialPort::Os::Open(const std::string& device, const FileIdentity* link,
                                            std::uint32_t start, std::uint32_t waitMs) {
  int opened = -1;
  FileWatch watch;
  for (bool watched = false;; link = nullptr) {
    const OpenStatus status =
        TryToOpen(device, link, &opened, uucp, &terminalCheckedAt, &someonesTerminal);
    if (status == OpenStatus::Opened) {
      fd = opened;
      madeExclusive = true;
      return status;
    }
    const std::uint32_t elapsed = MillisecondCounter() - start;
    if (status == OpenStatus::Failed || elapsed > waitMs) {
      if (opened >= 0) ::close(opened);
      return status;
    }
    if (!watched) {
      // Once the line is found taken: set up the watch, then look again at
      // once, so that a release in between is not missed.
      WatchTheLine(watch, device);
      watched = true;
      continue;
    }
    watch.Pause(waitMs - elapsed + 1, kBusyRecheckMs, kBusyRecheckWithoutWatchMs);
  }
}

void SerialPort::Close() {
  if (os_->fd < 0) return;
  // On a pseudo-terminal the exclusive flag outlives the descriptor; it is
  // cleared only when this exchange set it, never another program's.
  if (os_->madeExclusive) ::ioctl(os_->fd, TIOCNXCL);
  os_->madeExclusive = false;
  ::close(os_->fd);  // and with it the flock
  os_->fd = -1;
}

void SerialPort::Configure(std::uint32_t baudRate) {
  MakeRaw(os_->fd, baudRate);
  // The lines, too, are changed only when they are not already so; a line
  // without modem lines (a pseudo-terminal) has none to read.
  const std::string& finalPath = os_->uucp.FinalPath();
  if (!finalPath.empty() && finalPath == os_->withoutModemLines) return;
  int lines = 0;
  if (::ioctl(os_->fd, TIOCMGET, &lines) != 0) {
    if (errno == ENOTTY || errno == EINVAL) os_->withoutModemLines = finalPath;
    return;
  }
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  if (lines & TIOCM_DTR) ::ioctl(os_->fd, TIOCMBIC, &dtr);
  if (!(lines & TIOCM_RTS)) ::ioctl(os_->fd, TIOCMBIS, &rts);
}

void SerialPort::Purge() { ::ioctl(os_->fd, TCFLSH, TCIOFLUSH); }

std::size_t SerialPort::Write(ByteView data) {
  const std::uint32_t allowed = WriteAllowanceMs(data.size());
  const std::uint32_t start = MillisecondCounter();
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::write(os_->fd, data.data() + sent, data.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    const std::uint32_t elapsed = MillisecondCounter() - start;
    if (elapsed >= allowed) break;
    pollfd p{os_->fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(allowed - elapsed)) < 0 && errno != EINTR) break;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
  }
  return sent;
}

SerialPort::ReadStatus SerialPort::Read(std::uint8_t* buffer, std::size_t capacity, int timeoutMs,
                                        std::size_t* count) {
  *count = 0;
  pollfd p{os_->fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready < 0) return errno == EINTR ? ReadStatus::Nothing : ReadStatus::Failed;
  if (ready == 0) return ReadStatus::Nothing;
  if ((p.revents & POLLIN) == 0) return ReadStatus::Failed;  // POLLHUP, POLLERR, POLLNVAL
  const ssize_t n = ::read(os_->fd, buffer, capacity);
  if (n > 0) {
    *count = static_cast<std::size_t>(n);
    return ReadStatus::Data;
  }
  // Nothing read although poll said readable: without a hang-up, another
  // reader of the line took the bytes first, and the line is still there.
  if (n == 0) return (p.revents & POLLHUP) ? ReadStatus::Failed : ReadStatus::Nothing;
  if (errno == EAGAIN || errno == EINTR) return ReadStatus::Nothing;
  return ReadStatus::Failed;  // EIO: the line went away
}

}  // namespace ostrel
