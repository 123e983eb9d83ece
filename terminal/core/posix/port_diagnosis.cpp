// What Linux tells about a serial port nobody could open: the device node,
// its owner and rights, the user's groups, the processes that have it open
// (/proc/<pid>/fd), the locks on it (/proc/locks) and UUCP lock files. The
// device itself is never opened: opening a real line moves its modem lines.
#include "port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "ostrel232.h"
#include "port_lock_path.h"
#include "port_map.h"

namespace zterm {
namespace {

namespace fs = std::filesystem;
using Kind = PortFailure::Kind;

// The folders where programs that follow the UUCP convention leave
// LCK..<device> files with their process number.
constexpr const char* kUucpLockFolders[] = {"/run/lock", "/var/lock"};

struct Holder {
  pid_t pid;
  std::string name;
  bool operator<(const Holder& other) const { return pid < other.pid; }
};

std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "?" : name;
}

bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string HoldersText(const std::set<Holder>& holders) {
  std::string text;
  for (const Holder& h : holders) {
    if (!text.empty()) text += ", ";
    text += h.name + " (PID " + std::to_string(h.pid) + ")";
  }
  return text;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode)) {
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Processes other than this one with the file open. The descriptors of
// another user's processes are hidden from all but root; *hidden says
// whether some were.
std::set<Holder> ProcessesWithOpen(const struct stat& target, bool* hidden) {
  std::set<Holder> holders;
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pidText = proc.path().filename();
    if (!std::all_of(pidText.begin(), pidText.end(), ::isdigit)) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    if (pid == ::getpid()) continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fdError)) {
      struct stat st {};
      if (::stat(fd.path().c_str(), &st) == 0 && SameFile(st, target)) {
        holders.insert({pid, ProcessName(pid)});
        break;
      }
    }
    if (fdError == std::errc::permission_denied) *hidden = true;
  }
  return holders;
}

// Holders of flock and POSIX locks on the file, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 4321 fe:00:10954453 0 EOF". Lines with "->"
// are processes still waiting for a lock.
std::set<Holder> LockHolders(const struct stat& target) {
  std::set<Holder> holders;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, type, mode, access, device;
    long pid = 0;
    if (!(fields >> number >> type >> mode >> access >> pid >> device)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (makedev(major, minor) == target.st_dev && inode == target.st_ino && pid != ::getpid() &&
        ProcessAlive(static_cast<pid_t>(pid))) {
      holders.insert({static_cast<pid_t>(pid), ProcessName(static_cast<pid_t>(pid))});
    }
  }
  return holders;
}

// UUCP lock files name the device by its last part (LCK..ttyUSB0) or by
// its path below /dev with slashes as underscores (LCK..pts_3). They hold
// the owner's process number, as text or as a binary int.
std::set<Holder> UucpLockHolders(const std::string& device) {
  std::set<Holder> holders;
  const fs::path path(device);
  std::set<std::string> names = {path.filename().string()};
  if (device.rfind("/dev/", 0) == 0) {
    std::string below = device.substr(5);
    std::replace(below.begin(), below.end(), '/', '_');
    names.insert(below);
  }
  for (const char* folder : kUucpLockFolders) {
    for (const std::string& name : names) {
      std::ifstream file(std::string(folder) + "/LCK.." + name, std::ios::binary);
      const std::string content((std::istreambuf_iterator<char>(file)), {});
      if (content.empty()) continue;
      long pid = 0;
      if (content.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        pid = binary;
      } else {
        pid = std::strtol(content.c_str(), nullptr, 10);
      }
      if (ProcessAlive(static_cast<pid_t>(pid))) {
        holders.insert({static_cast<pid_t>(pid), ProcessName(static_cast<pid_t>(pid))});
      }
    }
  }
  return holders;
}

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* gr = ::getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Whether the group database lists user in group gid, as a member or as
// the user's own group.
bool ListedInGroup(uid_t uid, gid_t gid) {
  const passwd* pw = ::getpwuid(uid);
  if (!pw) return false;
  if (pw->pw_gid == gid) return true;
  const group* gr = ::getgrgid(gid);
  if (!gr) return false;
  for (char** member = gr->gr_mem; *member; ++member) {
    if (std::strcmp(*member, pw->pw_name) == 0) return true;
  }
  return false;
}

bool SessionHasGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0 && ::getgroups(n, groups.data()) < 0) return false;
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The text in the run's language: the terminal's Russian, or the English
// form the command-line tool gives with --lang en.
struct Say {
  bool english;
  std::string operator()(const std::string& russian, const std::string& inEnglish) const {
    return english ? inEnglish : russian;
  }
};

PortFailure NoPermission(const std::string& device, const struct stat& st, const Say& say) {
  const std::string user = UserName(::geteuid());
  const std::string group = GroupName(st.st_gid);
  const std::string owner = UserName(st.st_uid), mode = ModeText(st.st_mode);
  std::string text = say("Нет права открыть " + device + " (владелец " + owner + ", группа " +
                             group + ", права " + mode + "). ",
                         "No right to open " + device + " (owner " + owner + ", group " + group +
                             ", mode " + mode + "). ");
  const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  const std::string chgrp = "sudo chgrp dialout " + device + " && sudo chmod 660 " + device;
  const std::string usermod = "sudo usermod -aG " + group + " " + user;
  if (!groupMayUse) {
    text += say("Его права не пускают никого, кроме владельца. Исправить: " + chgrp +
                    " (до переподключения адаптера; навсегда: правилом udev).",
                "Its mode lets no one but its owner in. To mend: " + chgrp +
                    " (until the adapter is plugged in again; for good: a udev rule).");
  } else if (ListedInGroup(::geteuid(), st.st_gid) && !SessionHasGroup(st.st_gid)) {
    text += say("Пользователь " + user + " уже в группе " + group +
                    ", но этот сеанс начат раньше: выйдите из системы и войдите снова.",
                "The user " + user + " is in the group " + group +
                    " already, but this session began before: log out and in again.");
  } else {
    text += say("Пользователь " + user + " не в группе " + group + ". Исправить: " + usermod +
                    ", затем выйти из системы и войти снова.",
                "The user " + user + " is not in the group " + group + ". To mend: " + usermod +
                    ", then log out and in again.");
  }
  return {Kind::NoPermission, text};
}

PortFailure NoDevice(int comPort, const std::string& path, const Say& say) {
  const std::string com = "COM" + std::to_string(comPort);
  if (const auto target = ostrel::LinkTarget(path)) {
    return {Kind::NoDevice,
            say("Устройства " + *target + " нет: на него ведёт ссылка " + com + " (" + path +
                    "). Адаптер отключён, или ссылка устарела.",
                "There is no device " + *target + ": the link " + com + " (" + path +
                    ") leads to it. The adapter is unplugged, or the link is stale.")};
  }
  return {Kind::NoDevice,
          say("Устройства " + path + " нет в системе, а ссылки " + com +
                  " в папках портов нет. Свяжите " + com + " с устройством в настройках порта.",
              "There is no device " + path + ", and no link " + com +
                  " in the port-map folders. Link " + com + " to a device in the port settings.")};
}

// The programs that have the device open or locked, or name it in a UUCP
// lock file; *hidden as for ProcessesWithOpen.
std::optional<PortFailure> HeldByPrograms(const std::string& device, const struct stat& st,
                                          bool* hidden, const Say& say) {
  std::set<Holder> holders = ProcessesWithOpen(st, hidden);
  holders.merge(LockHolders(st));
  holders.merge(UucpLockHolders(device));
  if (holders.empty()) return std::nullopt;
  return PortFailure{Kind::HeldByProgram,
                     say("Порт " + device + " занят: ", "The port " + device + " is taken by: ") +
                         HoldersText(holders) + "."};
}

// The same for the device of COM comPort, when it is a device.
std::optional<PortFailure> LineHeldByPrograms(int comPort, const Say& say) {
  const std::string path = ostrel::SerialDevicePath(comPort);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  std::error_code ec;
  bool hidden = false;
  return HeldByPrograms(fs::canonical(path, ec).string(), st, &hidden, say);
}

// Whether the character device rdev is a terminal, which a serial port
// is: one of the drivers /proc/tty/drivers lists has its number (major,
// and minor in the driver's range). Nothing when the list cannot be read.
std::optional<bool> IsTerminalDevice(dev_t rdev) {
  std::ifstream drivers("/proc/tty/drivers");
  if (!drivers) return std::nullopt;
  for (std::string line; std::getline(drivers, line);) {
    std::istringstream fields(line);
    std::string name, node, minors;
    unsigned driverMajor = 0;
    if (!(fields >> name >> node >> driverMajor >> minors)) continue;
    unsigned first = 0, last = 0;
    const int parsed = std::sscanf(minors.c_str(), "%u-%u", &first, &last);
    if (parsed < 1) continue;
    if (parsed == 1) last = first;
    if (major(rdev) == driverMajor && minor(rdev) >= first && minor(rdev) <= last) return true;
  }
  return false;
}

// Why path, which the exchange reached, would not open; noDevice says
// why there is nothing at path.
PortFailure WhyPathNotOpened(const std::string& path, const std::function<PortFailure()>& noDevice,
                             const Say& say) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return noDevice();
    return {Kind::NoPermission,
            say("Нет доступа к ", "No access to ") + path + ": " + std::strerror(errno) + "."};
  }
  std::error_code ec;
  const std::string device = fs::canonical(path, ec).string();
  if (!S_ISCHR(st.st_mode)) {
    return {Kind::NotSerial, device + say(" не устройство, а последовательный порт должен им быть.",
                                          " is no device, and a serial port must be one.")};
  }
  if (const auto terminal = IsTerminalDevice(st.st_rdev); terminal && !*terminal) {
    return {Kind::NotSerial,
            device + say(" не последовательный порт: это устройство не терминал, и настроить "
                         "его как линию нельзя.",
                         " is no serial port: the device is no terminal, and cannot be set up "
                         "as a line.")};
  }
  if (::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    return NoPermission(device, st, say);
  }
  bool hidden = false;
  if (auto held = HeldByPrograms(device, st, &hidden, say)) return *held;
  return {Kind::Unknown,
          say("Устройство " + device + " есть, права на него есть, и никакая программа" +
                  (hidden ? " этого пользователя" : "") + " его не держит." +
                  (hidden ? " Программы других пользователей система не показывает." : ""),
              "The device " + device + " is there, the right to it too, and no program" +
                  (hidden ? " of this user" : "") + " holds it." +
                  (hidden ? " The system does not show other users' programs." : ""))};
}

// Whether someone holds the lock file's lock now, asked without waiting.
bool LockHeldNow(const std::string& lock) {
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // drops the lock if this took it
  return held;
}

PortFailure WhoHoldsTheLock(int comPort, const Say& say) {
  const std::string lock = ostrel::PortLockPath(comPort);
  const std::string com = "COM" + std::to_string(comPort);
  const std::string start =
      say("Порт " + com + " занят другим обменом: ", "The port " + com +
                                                         " is taken by another "
                                                         "exchange: ");
  struct stat st {};
  if (::stat(lock.c_str(), &st) == 0) {
    const std::set<Holder> holders = LockHolders(st);
    if (!holders.empty()) {
      return {Kind::LockHeld,
              start + say("блокировку " + lock + " держит ", "the lock " + lock + " is held by ") +
                  HoldersText(holders) + "."};
    }
  }
  if (LockHeldNow(lock)) {
    return {Kind::LockHeld, start + say("блокировку " + lock + " держит другой процесс.",
                                        "another process holds the lock " + lock + ".")};
  }
  // With the lock free, the line itself may be what was taken: the
  // exchange waits for a line another program has as for the lock.
  if (auto held = LineHeldByPrograms(comPort, say)) return *held;
  return {
      Kind::LockHeld,
      start + say("блокировка " + lock +
                      " была занята дольше времени ожидания порта, сейчас она свободна.",
                  "the lock " + lock + " was held longer than the port's wait, and is free now.")};
}

}  // namespace

PortFailure DiagnosePortFailure(int comPort, std::uint8_t code, TextLanguage language) {
  const Say say{language == TextLanguage::English};
  if (code == Z_ERR_PORT_BUSY) return WhoHoldsTheLock(comPort, say);
  if (code != Z_ERR_OPEN) return {};
  const std::string path = ostrel::SerialDevicePath(comPort);
  return WhyPathNotOpened(
      path, [&] { return NoDevice(comPort, path, say); }, say);
}

PortFailure DiagnoseDeviceFailure(const std::string& device, int comPort, std::uint8_t code,
                                  TextLanguage language) {
  const Say say{language == TextLanguage::English};
  if (code == Z_ERR_PORT_BUSY) return WhoHoldsTheLock(comPort, say);
  if (code != Z_ERR_OPEN) return {};
  return WhyPathNotOpened(
      device,
      [&] {
        return PortFailure{Kind::NoDevice,
                           say("Устройства " + device +
                                   " нет в системе: адаптер отключён, или путь указан неверно.",
                               "There is no device " + device +
                                   ": the adapter is unplugged, or the path is wrong.")};
      },
      say);
}

}  // namespace zterm
