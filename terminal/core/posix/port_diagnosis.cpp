// What Linux tells about a serial port nobody could open: the device node,
// its owner and rights, the user's groups, the processes that have it open
// (/proc/<pid>/fd), the locks on it (/proc/locks) and UUCP lock files. The
// device itself is never opened: opening a real line moves its modem lines.
#include "port_diagnosis.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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

#include "line_users.h"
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

// Ordered by pid alone, so a std::set of these keeps one entry per process however many locks or
// descriptors it has, and lists processes by ascending pid. The name of the first entry inserted
// for a pid stays.
struct Holder {
  pid_t pid;
  std::string name;
  bool operator<(const Holder& other) const { return pid < other.pid; }
};

// Reads the short command name the kernel keeps for the process. If the process has ended
// meanwhile the stream fails to open, the getline leaves the string empty, and the answer is "?"
// rather than an error.
std::string ProcessName(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "?" : name;
}

// Signal 0 delivers nothing and just asks whether the process exists; EPERM means it does but
// belongs to someone else. The test pid > 0 must come first: kill takes 0 as the caller's own
// process group and negative numbers as groups too, so a number that failed to parse would look
// alive.
bool ProcessAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string HoldersText(const std::set<Holder>& holders) {
  std::string text;
  for (const Holder& h : holders) {
    if (!text.empty()) text += ", ";
    text += h.name + " (PID " + std::to_string(h.pid) + ")";
  }
  return text;
}

// Holders of flock and POSIX locks on the file, from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 4321 fe:00:10954453 0 EOF". Lines with "->"
// are processes still waiting for a lock.
std::set<Holder> LockHolders(const struct stat& target) {
  // Works from the text of /proc/locks and never touches the locks themselves. A line that does
  // not parse is skipped, and a list that cannot be opened gives an empty set, so empty means
  // "nobody could be named", not "nobody holds it".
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
    // The device numbers are hexadecimal and the inode decimal: "fe:00:10954453" gives major 254,
    // minor 0 and inode 10954453.
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    // The pair compared is st_dev and st_ino, the file system and inode of the locked file itself.
    // For a device node this is not st_rdev, the number of the device it stands for. This
    // process's own locks are left out, as are entries with no live positive pid.
    if (makedev(major, minor) == target.st_dev && inode == target.st_ino && pid != ::getpid() &&
        ProcessAlive(static_cast<pid_t>(pid))) {
      holders.insert({static_cast<pid_t>(pid), ProcessName(static_cast<pid_t>(pid))});
    }
  }
  return holders;
}

// An id without an entry in the user database is shown as its number. The name is copied into the
// returned string at once, because getpwuid hands out storage that a later call may overwrite.
std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* gr = ::getgrgid(gid);
  return gr ? gr->gr_name : std::to_string(gid);
}

std::string ModeText(mode_t mode) {
  // The mask 07777 drops the file type bits and keeps the permissions with setuid, setgid and
  // sticky: 020660 of a character device becomes "0660". Four octal digits and the terminator fit
  // the buffer.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Whether the group database lists user in group gid, as a member or as
// the user's own group.
bool ListedInGroup(uid_t uid, gid_t gid) {
  // Asks the user and group databases as they are now, whereas SessionHasGroup asks what this
  // process was given. NoPermission compares the two to tell a missing membership from one that
  // the session has not picked up yet.
  const passwd* pw = ::getpwuid(uid);
  if (!pw) return false;
  // The user's own group is tested apart, since the member list of a group need not name the users
  // who have it as their primary group.
  if (pw->pw_gid == gid) return true;
  const group* gr = ::getgrgid(gid);
  if (!gr) return false;
  for (char** member = gr->gr_mem; *member; ++member) {
    if (std::strcmp(*member, pw->pw_name) == 0) return true;
  }
  return false;
}

// Looks at the credentials of the running process, which do not change when the group database is
// edited. The effective group is checked by itself because getgroups need not include it.
bool SessionHasGroup(gid_t gid) {
  if (::getegid() == gid) return true;
  // A size of 0 asks just for the count. A failure gives -1, which is clamped to an empty vector,
  // and the search below then finds nothing.
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0 && ::getgroups(n, groups.data()) < 0) return false;
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// The UUCP lock files of a device: LCK..<name> in the lock folders, where
// the name leads to the device (/dev/<name>, /dev/pts/3 for pts_3, or the
// device's own file name), under whatever alias it was given.
struct UucpLock {
  std::string file;
  std::optional<Holder> owner;  // its live owner; nothing when it cannot be read
  // Owner and mode of the lock file itself, kept for the message about a file whose owner process
  // could not be read.
  uid_t fileOwner = 0;
  mode_t mode = 0;
};

bool LockNameLeadsTo(const std::string& name, const std::string& device, dev_t rdev) {
  // A name equal to the last part of the device's path matches without looking at the file system.
  // The remaining cases compare device numbers, so they need the candidate node to exist.
  if (name == fs::path(device).filename().string()) return true;
  std::string below = name;
  std::replace(below.begin(), below.end(), '_', '/');
  // For the name pts_3 the candidates are /dev/pts_3 and /dev/pts/3. stat follows links, so an
  // alias in /dev matches when it ends at a character device with the same number.
  for (const std::string& candidate : {"/dev/" + name, "/dev/" + below}) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev)
      return true;
  }
  return false;
}

std::vector<UucpLock> UucpLocksOf(const std::string& device, dev_t rdev) {
  std::vector<UucpLock> found;
  std::set<std::string> seen;
  for (const char* folder : kUucpLockFolders) {
    std::error_code ec;
    // One lock folder is often a link to the other. Comparing resolved paths keeps the same folder
    // from being scanned twice, and a folder that does not exist sets ec and is passed over.
    const std::string real = fs::canonical(folder, ec).string();
    if (ec || !seen.insert(real).second) continue;
    for (const auto& entry : fs::directory_iterator(real, ec)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 is a test for the prefix, and 5 is the length of "LCK..": from
      // "LCK..ttyS0" the name ttyS0 goes to LockNameLeadsTo.
      if (name.rfind("LCK..", 0) != 0 || !LockNameLeadsTo(name.substr(5), device, rdev)) continue;
      struct stat st {};
      // lstat describes the entry itself, so a symbolic link is seen as a link and fails the
      // S_ISREG test below instead of passing for its target.
      if (::lstat(entry.path().c_str(), &st) != 0) continue;
      UucpLock lock{entry.path().string(), std::nullopt, st.st_uid, st.st_mode};
      std::ifstream file(entry.path(), std::ios::binary);
      // An entry that cannot be read, or is no regular file, is kept without an owner.
      // HeldByPrograms counts such an entry as held, because nothing shows that its owner has
      // gone.
      if (!file || !S_ISREG(st.st_mode)) {
        found.push_back(lock);
        continue;
      }
      const std::string content((std::istreambuf_iterator<char>(file)), {});
      long pid = 0;
      // The size decides the format: content of exactly sizeof(int) bytes is taken as a binary
      // number in this machine's byte order, and anything else as decimal text. strtol skips
      // leading blanks, so "      4321" gives 4321, and text without digits gives 0, which
      // ProcessAlive rejects.
      if (content.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        pid = binary;
      } else {
        pid = std::strtol(content.c_str(), nullptr, 10);
      }
      // A readable file whose process is dead is stale and is not reported, nor is one that names
      // this process. What is returned therefore either has a live owner or could not be read.
      if (pid != ::getpid() && ProcessAlive(static_cast<pid_t>(pid))) {
        lock.owner = Holder{static_cast<pid_t>(pid), ProcessName(static_cast<pid_t>(pid))};
        found.push_back(lock);
      }
    }
  }
  return found;
}

// The text in the run's language: the terminal's Russian, or the English
// form the command-line tool gives with --lang en.
struct Say {
  // Callers pass both texts ready made, so the expressions for both languages are evaluated on
  // each call and must be valid whichever is chosen.
  bool english;
  std::string operator()(const std::string& russian, const std::string& inEnglish) const {
    return english ? inEnglish : russian;
  }
};

// Picks one of three remedies: change the device's mode, begin a new session, or join the group.
// The order matters, since group membership is no help while the mode shuts the group out.
PortFailure NoPermission(const std::string& device, const struct stat& st, const Say& say) {
  const std::string user = UserName(::geteuid());
  const std::string group = GroupName(st.st_gid);
  const std::string owner = UserName(st.st_uid), mode = ModeText(st.st_mode);
  std::string text = say("Нет права открыть " + device + " (владелец " + owner + ", группа " +
                             group + ", права " + mode + "). ",
                         "No right to open " + device + " (owner " + owner + ", group " + group +
                             ", mode " + mode + "). ");
  // Both bits are required, as a serial exchange reads and writes. Mode 0640 gives 0040 here, not
  // 0060, and so counts as closed to the group.
  const bool groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  const std::string chgrp = "sudo chgrp dialout " + device + " && sudo chmod 660 " + device;
  const std::string usermod = "sudo usermod -aG " + group + " " + user;
  if (!groupMayUse) {
    text += say("Его права не пускают никого, кроме владельца. Исправить: " + chgrp +
                    " (до переподключения адаптера; навсегда: правилом udev).",
                "Its mode lets no one but its owner in. To mend: " + chgrp +
                    " (until the adapter is plugged in again; for good: a udev rule).");
  } else if (ListedInGroup(::geteuid(), st.st_gid) && !SessionHasGroup(st.st_gid)) {
    // Reached when the database lists the user but the process lacks the group. Supplementary
    // groups are set at login, so the usermod command would change nothing here.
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
  // A link that exists but leads nowhere is told apart from a COM number with no link at all: the
  // first points to an unplugged adapter or a stale link, the second to a port still to be set up.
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

std::string ProcessText(const std::vector<ostrel::ProcessRef>& processes) {
  // Going through a set sorts the processes by pid and removes repeats before they are put into
  // words.
  std::set<Holder> holders;
  for (const ostrel::ProcessRef& p : processes) holders.insert({p.pid, p.name});
  return HoldersText(holders);
}

// What an open of a pseudo-terminal's line finds: refused as busy (the
// exclusive flag, for anyone but root), or open with the flag set (root
// gets past it). Only pseudo-terminals are opened: they have no modem
// lines that an open could stir.
enum class Exclusive { No, BusyAtOpen, Flag };
Exclusive ExclusiveState(const std::string& device, dev_t rdev) {
  if (!ostrel::IsPseudoTerminal(rdev)) return Exclusive::No;
  // O_NOCTTY keeps the line from becoming this process's controlling terminal, and O_NONBLOCK
  // keeps the open from waiting.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Only EBUSY speaks of exclusive use. Another error is answered with No, and the caller goes on
  // with the openers it has already found.
  if (fd < 0) return errno == EBUSY ? Exclusive::BusyAtOpen : Exclusive::No;
  int flag = 0;
  // A failing ioctl, for example on a kernel that does not know this request, counts as a flag
  // that is not set.
  const bool set = ::ioctl(fd, TIOCGEXCL, &flag) == 0 && flag;
  ::close(fd);
  return set ? Exclusive::Flag : Exclusive::No;
}

// Why the line is taken, each way of taking it with its own reason: a UUCP
// lock file (under any alias of the device), an flock on the device, the
// exclusive flag (busy at open, or found set), another program that has it
// open. The far end of a pseudo-terminal is no holder.
std::optional<PortFailure> HeldByPrograms(const std::string& device, const struct stat& st,
                                          bool* hidden, const Say& say) {
  const std::string port = say("Порт " + device + " занят: ", "The port " + device + " is taken: ");
  // The first lock file decides, as both paths through the body return. Lock files come before
  // flock and open descriptors, so a line taken in several ways is reported by the first of these
  // reasons that applies.
  for (const UucpLock& lock : UucpLocksOf(device, st.st_rdev)) {
    if (lock.owner) {
      return PortFailure{Kind::HeldByProgram,
                         port +
                             say("файл блокировки " + lock.file + " держит ",
                                 "the lock file " + lock.file + " is held by ") +
                             HoldersText({*lock.owner}) + "."};
    }
    const std::string owner = UserName(lock.fileOwner), mode = ModeText(lock.mode);
    return PortFailure{
        Kind::HeldByProgram,
        port + say("файл блокировки " + lock.file + " (владелец " + owner + ", права " + mode +
                       ") этому пользователю не прочесть, и он считается действующим.",
                   "the lock file " + lock.file + " (owner " + owner + ", mode " + mode +
                       ") cannot be read by this user, and counts as held.")};
  }
  const std::set<Holder> flockers = LockHolders(st);
  if (!flockers.empty()) {
    return PortFailure{Kind::HeldByProgram,
                       port + say("его держит под замком (flock) ", "it is locked (flock) by ") +
                           HoldersText(flockers) + "."};
  }
  const ostrel::DeviceOpeners openers = ostrel::OthersWithDeviceOpen(st.st_rdev);
  // Set to true but never cleared here, so the caller must start it as false. It is also left
  // untouched when a lock file or an flock has already given the answer above.
  if (openers.hidden) *hidden = true;
  const std::string users = ProcessText(openers.processes);
  const std::string hiddenNote =
      openers.hidden ? say(" Программы других пользователей система этому пользователю не "
                           "показывает.",
                           " The system does not show this user other users' programs.")
                     : "";
  // Asked after the openers are collected, because both exclusive messages name them when there
  // are any and explain a leftover flag when there are none.
  switch (ExclusiveState(device, st.st_rdev)) {
    case Exclusive::BusyAtOpen:
      return PortFailure{
          Kind::HeldByProgram,
          say("Порт " + device + " не открыть: он занят (EBUSY), другая программа сделала его " +
                  "монопольным (TIOCEXCL)",
              "The port " + device + " will not open: it is busy (EBUSY), another program " +
                  "made it exclusive (TIOCEXCL)") +
              (users.empty() ? "" : ": " + users) + "." +
              (users.empty() ? say(" Если её уже нет, флаг остался от неё: его снимет обмен от "
                                   "root или закрытие другого конца линии.",
                                   " If it is gone, the flag is what it left: an exchange of "
                                   "root's, or closing the line's far end, clears it.") +
                                   hiddenNote
                             : "")};
    case Exclusive::Flag:
      return PortFailure{
          Kind::HeldByProgram,
          users.empty()
              ? say("Порт " + device + " помечен монопольным (TIOCEXCL), но его никто не " +
                        "держит: флаг оставила завершившаяся программа, следующий обмен его " +
                        "снимет.",
                    "The port " + device + " is marked exclusive (TIOCEXCL), but nobody holds " +
                        "it: a program that ended left the flag, and the next exchange clears " +
                        "it.")
              : port +
                    say("его монопольно (TIOCEXCL) держит ",
                        "it is held exclusively "
                        "(TIOCEXCL) by ") +
                    users + "."};
    case Exclusive::No:
      break;
  }
  // Reached only when no exclusive use was found. An empty result means that no holder could be
  // seen; with hidden set, there may still be one.
  if (!openers.processes.empty()) return PortFailure{Kind::HeldByProgram, port + users + "."};
  return std::nullopt;
}

// The same for the device of COM comPort, when it is a device.
std::optional<PortFailure> LineHeldByPrograms(int comPort, bool* hidden, const Say& say) {
  const std::string path = ostrel::SerialDevicePath(comPort);
  struct stat st {};
  // stat follows the link of the COM port, so the test is of the device it leads to. With no
  // device there the result is empty, and WhoHoldsTheLock falls back to its message about the
  // lock.
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  std::error_code ec;
  return HeldByPrograms(fs::canonical(path, ec).string(), st, hidden, say);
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
    // A line such as "serial /dev/ttyS 4 64-95 serial" gives major 4 and the minors 64 to 95. A
    // device numbered 4:64 is then a terminal, and 4:10 is not one by this line.
    if (!(fields >> name >> node >> driverMajor >> minors)) continue;
    unsigned first = 0, last = 0;
    const int parsed = std::sscanf(minors.c_str(), "%u-%u", &first, &last);
    if (parsed < 1) continue;
    // A driver with a single minor is listed as "0" rather than "0-0", so the range is closed on
    // that one number.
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
    // These three errors mean that the path leads to nothing: a missing name, a non-folder in the
    // middle, or links that go round in a circle. Another error, such as EACCES on a folder along
    // the way, says nothing about whether the device exists.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return noDevice();
    return {Kind::NoPermission,
            say("Нет доступа к ", "No access to ") + path + ": " + std::strerror(errno) + "."};
  }
  std::error_code ec;
  // From here on the messages name the real device rather than the link, and the difference
  // between path and device later decides whether to add advice about the link.
  const std::string device = fs::canonical(path, ec).string();
  if (!S_ISCHR(st.st_mode)) {
    return {Kind::NotSerial, device + say(" не устройство, а последовательный порт должен им быть.",
                                          " is no device, and a serial port must be one.")};
  }
  // Only a definite "no" refuses the device. When the driver list cannot be read the optional is
  // empty, and the checks go on.
  if (const auto terminal = IsTerminalDevice(st.st_rdev); terminal && !*terminal) {
    return {Kind::NotSerial,
            device + say(" не последовательный порт: это устройство не терминал, и настроить "
                         "его как линию нельзя.",
                         " is no serial port: the device is no terminal, and cannot be set up "
                         "as a line.")};
  }
  // Comes before the checks of rights and holders: a session's terminal would otherwise be
  // reported with advice on how to gain access to it, or as merely busy.
  if (const auto session = ostrel::SessionOfTerminal(st.st_rdev)) {
    const std::string leader = session->name + " (PID " + std::to_string(session->pid) + ")";
    return {Kind::SessionTerminal,
            device +
                say(" — управляющий терминал сеанса " + leader +
                        ": это чей-то терминал, и обмен его не трогает.",
                    " is the controlling terminal of the session of " + leader +
                        ": someone's terminal, which the exchange never touches.") +
                (path != device
                     ? say(" На него ведёт " + path + ": свяжите порт с его настоящим устройством.",
                           " " + path +
                               " leads to it: link the port to its real "
                               "device.")
                     : "")};
  }
  if (::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    return NoPermission(device, st, say);
  }
  bool hidden = false;
  if (auto held = HeldByPrograms(device, st, &hidden, say)) return *held;
  // Nothing explained the failure. When the system hides other users' processes, the text claims
  // no more than that this user's programs do not hold the device.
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
  // A shared request conflicts with an exclusive lock but not with another shared one, so two
  // diagnoses running at once do not take each other for a holder. LOCK_NB turns the wait into
  // EWOULDBLOCK; a different error counts as not held.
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
  // LockHolders goes first because it can name the process. LockHeldNow follows for a lock that is
  // held although no live process could be named from /proc/locks.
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
  bool hidden = false;
  if (auto held = LineHeldByPrograms(comPort, &hidden, say)) return *held;
  return {
      Kind::LockHeld,
      start + say("блокировка " + lock +
                      " была занята дольше времени ожидания порта, сейчас она свободна.",
                  "the lock " + lock + " was held longer than the port's wait, and is free now.")};
}

std::string EntryKind(const struct stat& st, const std::string& path, const Say& say) {
  // Needs the result of lstat: stat would follow the link, and this branch could not be taken. The
  // target is read one step deep and left out of the text if reading it fails.
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    return say("символическая ссылка", "a symbolic link") +
           (ec ? std::string() : say(" на ", " to ") + target.string());
  }
  if (S_ISDIR(st.st_mode)) return say("папка", "a folder");
  if (S_ISFIFO(st.st_mode)) return say("канал (FIFO)", "a FIFO");
  if (S_ISSOCK(st.st_mode)) return say("сокет", "a socket");
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return say("устройство", "a device");
  return say("файл", "a file");
}

// 240: the port lock's file cannot be had at all. In a folder everyone may
// write, anyone can put something else under its name.
PortFailure WhyNoLock(int comPort, const Say& say) {
  const std::string folder = ostrel::PortLockFolder();
  const std::string lock = ostrel::PortLockPath(comPort);
  const std::string com = "COM" + std::to_string(comPort);
  const std::string start = say("Блокировку порта " + com + " не взять: ",
                                "The lock of the port " + com + " cannot be taken: ");
  struct stat st {};
  if (::lstat(lock.c_str(), &st) != 0) {
    // Saved before access runs, since that call may overwrite errno.
    const std::string why = std::strerror(errno);
    // Creating a file takes both write and search rights on its folder. Where the lock file is
    // missing and either right is lacking, the folder is the reason; otherwise the saved error
    // text is given.
    if (errno == ENOENT && ::access(folder.c_str(), W_OK | X_OK) != 0) {
      return {Kind::LockUnusable,
              start + say("в папку блокировок " + folder + " этому пользователю нельзя писать.",
                          "this user may not write the lock folder " + folder + ".")};
    }
    return {Kind::LockUnusable, start + lock + ": " + why + "."};
  }
  const std::string owner = UserName(st.st_uid);
  if (!S_ISREG(st.st_mode)) {
    const std::string kind = EntryKind(st, lock, say);
    return {
        Kind::LockUnusable,
        start + say("на месте " + lock + " стоит " + kind + " (владелец " + owner +
                        "), а должен быть обычный файл. Убрать: sudo rm -r " + lock + ".",
                    "at " + lock + " stands " + kind + " (owner " + owner +
                        "), where a regular file must be. To remove it: sudo rm -r " + lock + ".")};
  }
  const std::string mode = ModeText(st.st_mode);
  return {Kind::LockUnusable,
          start + say("файл " + lock + " (владелец " + owner + ", права " + mode +
                          ") этому пользователю не открыть. Убрать: sudo rm " + lock +
                          " (он будет создан заново).",
                      "this user cannot open the file " + lock + " (owner " + owner + ", mode " +
                          mode + "). To remove it: sudo rm " + lock + " (it is made anew).")};
}

}  // namespace

// The error code chooses the question: the lock file cannot be had, the lock or line is taken, or
// the device did not open. Other codes return a default PortFailure with nothing looked up.
PortFailure DiagnosePortFailure(int comPort, std::uint8_t code, TextLanguage language) {
  const Say say{language == TextLanguage::English};
  if (code == Z_ERR_PORT_LOCK) return WhyNoLock(comPort, say);
  if (code == Z_ERR_PORT_BUSY) return WhoHoldsTheLock(comPort, say);
  if (code != Z_ERR_OPEN) return {};
  const std::string path = ostrel::SerialDevicePath(comPort);
  return WhyPathNotOpened(
      path, [&] { return NoDevice(comPort, path, say); }, say);
}

// For an exchange given a device path directly. The lock questions still go by the COM number,
// while the open failure is examined on the given path, with its own text for a missing device
// since no port link was involved.
PortFailure DiagnoseDeviceFailure(const std::string& device, int comPort, std::uint8_t code,
                                  TextLanguage language) {
  const Say say{language == TextLanguage::English};
  if (code == Z_ERR_PORT_LOCK) return WhyNoLock(comPort, say);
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
