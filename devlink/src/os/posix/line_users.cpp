// What /proc tells of the processes around a terminal device: who has it
// open (/proc/<pid>/fd), who holds a pseudo-terminal's master (the ptmx
// descriptor's fdinfo names its line as tty-index) and whose controlling
// terminal it is (field 7 of /proc/<pid>/stat). Every process's stat can be
// read by everyone; descriptors of other users' processes only by root.
#include "line_users.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace ostrel {
namespace {

// Unix98 pseudo-terminal lines have the majors 136 to 143, and the master
// multiplexer /dev/ptmx (and /dev/pts/ptmx) the number 5:2.
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kLastPtsMajor = 143;
const dev_t kPtmx = makedev(5, 2);

unsigned PtsIndex(dev_t device) { return (major(device) - kFirstPtsMajor) * 256 + minor(device); }

// Reads a small file of /proc whole; empty when it cannot be read.
std::string ReadSmall(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Calls each(pid) for every process but this one.
void ForEachOtherProcess(const std::function<void(int)>& each) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  const int self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    each(static_cast<int>(pid));
  }
  ::closedir(proc);
}

// Calls each(fdNumber, stat) for every descriptor of pid that is a
// character device; false when its descriptors cannot be looked at.
bool ForEachDeviceDescriptor(int pid, const std::function<void(int, const struct stat&)>& each) {
  char folder[64];
  std::snprintf(folder, sizeof folder, "/proc/%d/fd", pid);
  DIR* fds = ::opendir(folder);
  if (!fds) return errno != EACCES;
  while (const dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(::dirfd(fds), entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode))
      each(std::atoi(entry->d_name), st);
  }
  ::closedir(fds);
  return true;
}

// The line index a ptmx descriptor of pid is the master of, or -1.
long MasterIndex(int pid, int fd) {
  char path[96];
  std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%d", pid, fd);
  const std::string info = ReadSmall(path);
  const std::size_t at = info.find("tty-index:");
  if (at == std::string::npos) return -1;
  return std::strtol(info.c_str() + at + std::strlen("tty-index:"), nullptr, 10);
}

}  // namespace

bool IsPseudoTerminal(std::uint64_t deviceNumber) {
  const unsigned m = major(static_cast<dev_t>(deviceNumber));
  return m >= kFirstPtsMajor && m <= kLastPtsMajor;
}

std::string ProcessName(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
  std::string name = ReadSmall(path);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name.empty() ? "?" : name;
}

DeviceOpeners OthersWithDeviceOpen(std::uint64_t deviceNumber) {
  const auto device = static_cast<dev_t>(deviceNumber);
  const bool pseudo = IsPseudoTerminal(deviceNumber);
  DeviceOpeners out;
  std::vector<int> farEnd;
  ForEachOtherProcess([&](int pid) {
    bool opened = false;
    bool master = false;
    const bool seen = ForEachDeviceDescriptor(pid, [&](int fd, const struct stat& st) {
      if (st.st_rdev == device) opened = true;
      if (pseudo && st.st_rdev == kPtmx && MasterIndex(pid, fd) == PtsIndex(device)) master = true;
    });
    if (!seen) out.hidden = true;
    if (opened && !master) out.processes.push_back({pid, ProcessName(pid)});
  });
  return out;
}

std::vector<ProcessRef> PseudoTerminalFarEnd(std::uint64_t deviceNumber) {
  std::vector<ProcessRef> out;
  if (!IsPseudoTerminal(deviceNumber)) return out;
  const auto device = static_cast<dev_t>(deviceNumber);
  ForEachOtherProcess([&](int pid) {
    bool master = false;
    ForEachDeviceDescriptor(pid, [&](int fd, const struct stat& st) {
      if (st.st_rdev == kPtmx && MasterIndex(pid, fd) == PtsIndex(device)) master = true;
    });
    if (master) out.push_back({pid, ProcessName(pid)});
  });
  return out;
}

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session tty_nr ...", where
// comm may hold blanks and parentheses, so the fields are counted from the
// last ')'.
std::optional<ProcessRef> SessionOfTerminal(std::uint64_t deviceNumber) {
  std::optional<ProcessRef> leader;
  std::optional<ProcessRef> member;
  auto look = [&](int pid) {
    if (leader) return;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const std::string stat = ReadSmall(path);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return;
    char state = 0;
    int ppid = 0, group = 0, session = 0;
    unsigned long long tty = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d %llu", &state, &ppid, &group, &session,
                    &tty) != 5)
      return;
    // tty_nr packs the device number as the kernel's old encoding does:
    // minor bits 0-7 and 20-31, major bits 8-19.
    const unsigned ttyMajor = (tty >> 8) & 0xfff;
    const unsigned ttyMinor = (tty & 0xff) | ((tty >> 12) & 0xfff00);
    if (tty == 0 || makedev(ttyMajor, ttyMinor) != static_cast<dev_t>(deviceNumber)) return;
    const ProcessRef ref{session > 0 ? session : pid, ProcessName(session > 0 ? session : pid)};
    if (session == pid)
      leader = ref;
    else if (!member)
      member = ref;
  };
  look(::getpid());
  ForEachOtherProcess(look);
  return leader ? leader : member;
}

}  // namespace ostrel
