#include "system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <langinfo.h>
#include <netdb.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "port_map.h"
#include "registry.h"

namespace zorvan::os {
namespace {

volatile sig_atomic_t stopRequested = 0;

void OnStop(int) { stopRequested = 1; }

}  // namespace

// The store's file and the port map's folders as the library and the
// store themselves name them.
const std::string kSettingsHelp = std::string(R"(
Settings: every connection value not given as an option comes from the
terminal's stored settings (HKEY_LOCAL_MACHINE\Software\Zorvan\Port and
Protocol in $ZORVAN_MACHINE_STORE, else )") +
                                  zterm::kMachineStoreFile + R"(),
and from the reader's defaults where nothing is stored; "zorvan settings"
shows what will be used and where each value comes from. The catalogue is
the terminal's too. COM<N> is the device the link com<N> names in the first
port-map folder that has it:
  )" + ostrel::kPortMapFolders + R"(
and /dev/ttyS<N-1> without a link; --device PATH uses PATH for this run
without linking it.
)";

void UseUserLocale() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
}

bool LocaleShowsUtf8() { return std::string(nl_langinfo(CODESET)) == "UTF-8"; }

// Linux hands the program its arguments and streams as the bytes they are.
std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseStandardStreams() {}

std::optional<std::string> LibraryText(const std::string& utf8) { return utf8; }

std::optional<std::uint32_t> IPv4AddressOf(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  const std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

namespace {

bool ProcessGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes what a run of this user that is gone left under the temporary
// folder: folders named prefix<pid>-..., with nothing but links in them.
void RemoveLeftovers(const std::filesystem::path& temp, const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || !ProcessGone(pid)) {
      continue;
    }
    std::error_code inner;
    for (const auto& link : std::filesystem::directory_iterator(entry.path(), inner)) {
      if (link.is_symlink(inner)) std::filesystem::remove(link.path(), inner);
    }
    std::filesystem::remove(entry.path(), inner);
  }
}

}  // namespace

std::optional<std::string> MakePrivateFolder(const std::string& prefix) {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  RemoveLeftovers(temp, prefix);
  std::string pattern = (temp / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return pattern;
}

// The remover holds the reading end of a pipe whose writing end only this
// process has: when this process ends, in any way, the read returns.
// It ignores the stop signals, which a terminal sends to the whole
// process group, and keeps none of this process's files open, so that a
// caller reading the tool's output sees its end at once.
void RemoveWhenThisProcessEnds(const std::string& folder, const std::string& file) {
  int ends[2];
  if (::pipe(ends) != 0) return;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  if (pid == 0) {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != ends[0]) ::close(fd);
    }
    char byte;
    while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    ::_exit(0);
  }
  ::close(ends[0]);
  // Kept open, never written, closed by the system when this process ends;
  // no program this one starts inherits it.
  ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
}

bool SameDevice(const std::string& a, const std::string& b) {
  struct stat x {
  }, y{};
  if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return false;
  if (S_ISCHR(x.st_mode) || S_ISCHR(y.st_mode)) return x.st_rdev == y.st_rdev;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

void UsePortMapFolder(const std::string& folder) {
  ::setenv("ZORVAN_PORTS_DIR", folder.c_str(), 1);
}

// Without SA_RESTART: nothing of the tool waits in a call that would have
// to be restarted, and the library's waits end at their own timeouts. With
// SA_RESETHAND: an exchange may wait long (--timeout), and a second Ctrl+C
// must not wait with it.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string WhyLogCannotOpen(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const std::string shown = folder.empty() ? "." : folder;
    if (errno != ENOENT) return std::strerror(errno);
    if (::access(shown.c_str(), F_OK) != 0) return "the folder " + shown + " does not exist";
    if (::access(shown.c_str(), W_OK | X_OK) != 0) {
      return "no right to make a file in " + shown;
    }
    return "";
  }
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link; the log must be a regular file";
  if (!S_ISREG(st.st_mode)) {
    return "it is no regular file (a FIFO or a device, whose writes could wait); the log must "
           "be one";
  }
  if (::access(path.c_str(), W_OK) != 0) return "no right to write it";
  // The library takes the file's lock so that one program at a time writes it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return taken ? "another program writes its exchange log to it" : "";
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// One byte written is lost by the kernel's sinks that take writes and
// refused by the one that refuses them (/dev/full); no other device is
// opened, since opening one can act on it (a serial line raises DTR).
bool DeviceRefusesWrites(const std::string& path) {
  struct stat st {};
  constexpr unsigned kMemoryDevices = 1;
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) ||
      major(st.st_rdev) != kMemoryDevices) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool refused = ::write(fd, "", 1) != 1;
  ::close(fd);
  return refused;
}

}  // namespace zorvan::os
