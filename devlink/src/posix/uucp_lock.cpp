#include "uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The names a lock file of this device may carry: the final file's, its
// path below /dev with slashes as underscores (pts_3), and, when a link
// leads to it, the name of the link's target.
std::vector<std::string> DeviceNames(const std::string& device) {
  std::vector<std::string> names;
  auto add = [&names](std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  };
  std::error_code ec;
  const fs::path final = fs::canonical(device, ec);
  if (!ec) {
    add(final.filename());
    const std::string text = final.string();
    if (text.rfind("/dev/", 0) == 0) {
      std::string below = text.substr(5);
      std::replace(below.begin(), below.end(), '/', '_');
      add(below);
    }
  }
  const fs::path target = fs::read_symlink(device, ec);
  if (!ec) add(target.filename());
  return names;
}

bool IsText(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if ((c < '0' || c > '9') && c != ' ' && c != '\n') return false;
  }
  return true;
}

// The process number in a lock file: in text, ten characters and a line end
// (the usual form), or a binary int of four bytes (the oldest form). 0 when
// it holds neither, or cannot be read.
pid_t LockOwner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  char bytes[32] = {};
  const ssize_t n = ::read(fd, bytes, sizeof bytes - 1);
  ::close(fd);
  if (n <= 0) return 0;
  if (n == static_cast<ssize_t>(sizeof(std::int32_t)) && !IsText(bytes, 4)) {
    std::int32_t binary;
    std::memcpy(&binary, bytes, sizeof binary);
    return binary > 0 ? binary : 0;
  }
  char* end = nullptr;
  const long value = std::strtol(bytes, &end, 10);
  return end != bytes && value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

// A process of another user answers EPERM, and is alive all the same.
bool IsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

bool UucpLockHeldByOther(const std::string& device) {
  for (const std::string& name : DeviceNames(device)) {
    for (const char* folder : kUucpLockFolders) {
      const pid_t owner = LockOwner(std::string(folder) + "/LCK.." + name);
      if (owner > 0 && owner != ::getpid() && IsAlive(owner)) return true;
    }
  }
  return false;
}

}  // namespace ostrel
