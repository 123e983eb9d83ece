// Why a port could not be used, found out from the system after the
// exchange failed, without another exchange.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "connection.h"
#include "port_map.h"

namespace zorvan {
namespace {

namespace fs = std::filesystem;

std::string GroupOf(const struct stat& st) {
  const group* g = getgrgid(st.st_gid);
  return g ? g->gr_name : std::to_string(st.st_gid);
}

// "pid 1234 (picocom)" for every process with the device open, as far as
// this user may look.
std::string Holders(const fs::path& device) {
  std::error_code ec;
  const fs::path target = fs::canonical(device, ec);
  if (ec) return "";
  std::string found;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid()))
      continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) != target) continue;
      std::string name;
      std::getline(std::ifstream(proc.path() / "comm"), name);
      found += (found.empty() ? "" : ", ") + ("pid " + pid + " (" + name + ")");
      break;
    }
  }
  return found;
}

// A UUCP lock file naming a live process.
std::string UucpLocker(const fs::path& device) {
  for (const char* dir : {"/run/lock", "/var/lock"}) {
    std::ifstream lock(fs::path(dir) / ("LCK.." + device.filename().string()));
    long pid = 0;
    if (lock >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0) {
      return "pid " + std::to_string(pid);
    }
  }
  return "";
}

std::string WhySerialFailed(const Connection& c) {
  const std::string name = "COM" + std::to_string(c.comPort);
  const fs::path device = c.device.empty() ? ostrel::SerialDevicePath(c.comPort) : c.device;
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) {
    std::error_code ec;
    const std::string dangling = fs::is_symlink(device, ec) ? " (a link to nothing)" : "";
    return name + " leads to " + device.string() + dangling +
           ", which does not exist: is the adapter plugged in? Map the port with --device PATH "
           "or a link com" + std::to_string(c.comPort) + " in the port map (see the README).";
  }
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      return "you may not open " + device.string() + ": it belongs to the group " + GroupOf(st) +
             ". Join it (sudo usermod -aG " + GroupOf(st) +
             " $USER) and log in again.";
    }
    if (errno == EBUSY) {
      const std::string who = Holders(device);
      return device.string() + " is held by another program" + (who.empty() ? "" : ": " + who) +
             ".";
    }
    return "cannot open " + device.string() + ": " + std::strerror(errno) + ".";
  }
  int exclusive = 0;
  const bool isExclusive = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
  const bool flocked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  std::string who = Holders(device);
  if (who.empty()) who = UucpLocker(device);
  if (isExclusive || flocked || !who.empty()) {
    return device.string() + " is held by another program" + (who.empty() ? "" : ": " + who) +
           ".";
  }
  return "";
}

}  // namespace

std::string WhyPortFailed(const Connection& c, std::uint8_t result) {
  if (c.network) {
    if (result != Z_ERR_OPEN) return "";
    return "no connection to " + c.Describe() + ": the socket cannot be bound to local port " +
           std::to_string(c.ipPort) + " (another exchange or program may use it) or the reader "
           "refuses the connection.";
  }
  if (result == Z_ERR_PORT_BUSY) {
    return "another exchange held the lock of COM" + std::to_string(c.comPort) + " for " +
           std::to_string(c.port.WaitPortTimeout) + " ms (--port-timeout waits longer).";
  }
  if (result == Z_ERR_PORT_LOCK) {
    const char* dir = std::getenv("ZORVAN_LOCK_DIR");
    return std::string("the port lock in ") + (dir && *dir ? dir : "/run/lock") +
           " cannot be made: is that folder there and writable for you?";
  }
  if (result == Z_ERR_OPEN) return WhySerialFailed(c);
  return "";
}

}  // namespace zorvan
