#include "uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "new_entry_watch.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The file that path finally is, with every link on the way followed: one
// open that takes no device (O_PATH stirs no line) and a look at what the
// kernel opened, where resolving it part by part took a readlink a part.
std::optional<std::string> FinalPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  ::close(fd);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buf && buf[0] == '/')
    return std::string(buf, static_cast<std::size_t>(n));
  std::error_code ec;  // without /proc
  const fs::path final = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return final.string();
}

// Where the link at path points, or nothing when it is no link.
std::optional<std::string> LinkText(const std::string& path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

// The names a lock file of this device may carry: the final file's, its
// path below /dev with slashes as underscores (pts_3), and, when a link
// leads to it, the name of the link's target.
std::vector<std::string> DeviceNames(const std::string& device, std::string* finalPath) {
  std::vector<std::string> names;
  auto add = [&names](std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  };
  const auto final = FinalPath(device);
  *finalPath = final.value_or(std::string());
  if (final) {
    add(fs::path(*final).filename());
    if (final->rfind("/dev/", 0) == 0) {
      std::string below = final->substr(5);
      std::replace(below.begin(), below.end(), '/', '_');
      add(below);
    }
  }
  if (const auto target = LinkText(device)) add(fs::path(*target).filename());
  return names;
}

// The lock folders that are folders of their own: /var/lock is mostly a
// link to /run/lock, and every look into a folder costs a walk of its path.
// Worked out once, as these are the system's own folders.
const std::vector<std::string>& DistinctLockFolders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> out;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const char* folder : kUucpLockFolders) {
      struct stat st {};
      if (::stat(folder, &st) == 0) {
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
      }
      out.emplace_back(folder);
    }
    return out;
  }();
  return folders;
}

bool IsText(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if ((c < '0' || c > '9') && c != ' ' && c != '\n') return false;
  }
  return true;
}

// What a lock file says of its owner: its process number, in text, ten
// characters and a line end (the usual form), or a binary int of four bytes
// (the oldest form); 0 when it holds neither.
enum class LockRead { Gone, Unreadable, Read };
LockRead ReadLockOwner(int folder, const char* name, pid_t* owner) {
  *owner = 0;
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? LockRead::Gone : LockRead::Unreadable;
  char bytes[32] = {};
  const ssize_t n = ::read(fd, bytes, sizeof bytes - 1);
  ::close(fd);
  if (n < 0) return LockRead::Unreadable;
  if (n == static_cast<ssize_t>(sizeof(std::int32_t)) && !IsText(bytes, 4)) {
    std::int32_t binary;
    std::memcpy(&binary, bytes, sizeof binary);
    *owner = binary > 0 ? binary : 0;
    return LockRead::Read;
  }
  char* end = nullptr;
  const long value = std::strtol(bytes, &end, 10);
  if (end != bytes && value > 0 && value <= INT32_MAX) *owner = static_cast<pid_t>(value);
  return LockRead::Read;
}

// A process of another user answers EPERM, and is alive all the same.
bool IsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

constexpr char kLockPrefix[] = "LCK..";

// The device a lock file's name leads to: /dev/<name>, or for a name with
// underscores the path below /dev they stand for (pts_3: /dev/pts/3).
dev_t DeviceOfLockName(const std::string& name) {
  struct stat st {};
  if (::stat(("/dev/" + name).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return st.st_rdev;
  if (name.find('_') == std::string::npos) return 0;
  std::string below = name;
  std::replace(below.begin(), below.end(), '_', '/');
  if (::stat(("/dev/" + below).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) return st.st_rdev;
  return 0;
}

}  // namespace

bool UucpLockCheck::Identify(const std::string& path, bool followLinks, FileIdentity* id) {
  struct stat st {};
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  *id = FileIdentity::Of(st);
  return true;
}

// A link with the same identity still says the same; the final file's
// identity covers every link between.
void UucpLockCheck::Resolve(const std::string& device, const FileIdentity* seenLink) {
  FileIdentity link;
  FileIdentity final;
  if (seenLink) link = *seenLink;
  const bool identified =
      (seenLink || Identify(device, false, &link)) && Identify(device, true, &final);
  if (known_ && identified && device == device_ && link == link_ && final == final_) return;
  names_ = DeviceNames(device, &finalPath_);
  device_ = device;
  // Taken before the names were worked out, so a change in between shows
  // at the next exchange.
  known_ = identified;
  link_ = link;
  final_ = final;
  foundNoneAt_ = 0;
  ++generation_;
}

bool UucpLockCheck::HeldByOther(const std::string& device, const FileIdentity* link) {
  Resolve(device, link);
  const std::vector<std::string>& folders = DistinctLockFolders();
  const std::uint64_t mark = NewEntryWatch::Mark(folders);
  if (mark != 0 && mark == foundNoneAt_) return false;
  bool foundAny = false;
  bool held = false;
  for (const std::string& folder : folders) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strncmp(entry->d_name, kLockPrefix, sizeof kLockPrefix - 1) != 0) continue;
      const std::string name = entry->d_name + sizeof kLockPrefix - 1;
      const bool ours = std::find(names_.begin(), names_.end(), name) != names_.end() ||
                        (final_.rdev != 0 && DeviceOfLockName(name) == final_.rdev);
      if (!ours) continue;
      pid_t owner = 0;
      const LockRead read = ReadLockOwner(::dirfd(dir), entry->d_name, &owner);
      if (read == LockRead::Gone) continue;
      foundAny = true;
      if (read == LockRead::Unreadable || (owner > 0 && owner != ::getpid() && IsAlive(owner))) {
        held = true;
        break;
      }
    }
    ::closedir(dir);
    if (held) break;
  }
  // A file that names nobody alive is looked at again every time: its
  // process number may come to life.
  foundNoneAt_ = foundAny ? 0 : mark;
  return held;
}

}  // namespace ostrel
