#include "host_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "port_map.h"

namespace zmon {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw SourceError(what + ": " + std::strerror(errno));
}

}  // namespace

HostPty::HostPty(const HostEnd& end) : comPort_(end.comPort) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    if (master_ >= 0) ::close(master_);
    Fail("cannot make a pseudo-terminal for the host program");
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    Fail("cannot name the pseudo-terminal");
  }
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    ::close(master_);
    Fail("cannot open " + path_);
  }
  termios t{};
  if (::tcgetattr(slave_, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  std::optional<std::string> why;
  if (!end.linkPath.empty()) {
    std::error_code ec;
    std::filesystem::create_symlink(path_, end.linkPath, ec);
    if (ec) why = ec.message();
    link_ = end.linkPath;
  } else if (end.comPort > 0) {
    linkFolder_ = end.linkDir.empty() ? ostrel::WritablePortMapFolder() : end.linkDir;
    const std::string link =
        (std::filesystem::path(linkFolder_) / ostrel::PortLinkName(end.comPort)).string();
    linkBefore_ = ostrel::LinkTarget(link);
    why = ostrel::MapPortIn(linkFolder_, end.comPort, path_);
    link_ = link;
  }
  if (why) {
    const std::string where = link_;
    link_.clear();
    Release();
    throw SourceError("cannot link " + where + " to the host program's line: " + *why);
  }
}

HostPty::~HostPty() { Release(); }

void HostPty::Release() {
  if (!link_.empty()) {
    // Only the link made here, never a file that took its place. The COM
    // number's own mapping (the real reader, as the host program reaches it
    // without the monitor) comes back; a link to another program's
    // pseudo-terminal does not, as that may be gone.
    if (ostrel::LinkTarget(link_) == path_) {
      const bool putBack = linkBefore_ && !linkBefore_->starts_with("/dev/pts/") &&
                           !ostrel::MapPortIn(linkFolder_, comPort_, *linkBefore_);
      std::error_code ignored;
      if (!putBack) std::filesystem::remove(link_, ignored);
    }
    link_.clear();
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

std::string HostPty::Describe() const {
  if (comPort_ > 0 && !link_.empty()) return "COM" + std::to_string(comPort_) + " (" + path_ + ")";
  if (!link_.empty()) return link_ + " (" + path_ + ")";
  return path_;
}

void HostPty::Send(ostrel::ByteView bytes) {
  constexpr int kStallMs = 500;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{master_, POLLOUT, 0};
      if (::poll(&p, 1, kStallMs) == 0) return;
    }
  }
}

void HostPty::ReleaseExclusive() { ::ioctl(slave_, TIOCNXCL); }

}  // namespace zmon
