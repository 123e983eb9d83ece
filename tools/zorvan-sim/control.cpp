#include "control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zsim {
namespace {

constexpr std::size_t kLongestCommand = 4096;

}  // namespace

std::unique_ptr<ControlSocket> ControlSocket::Open(const std::string& path, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *error = "the control socket's path is empty or longer than " +
             std::to_string(sizeof address.sun_path - 1) + " bytes: " + path;
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Only the user who started the simulator may steer it: the socket is
  // made without rights for others, whatever the umask.
  const mode_t old = ::umask(077);
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(old);
  if (!bound || ::listen(fd, 4) != 0) {
    *error = "cannot make the control socket " + path + ": " + std::strerror(errno) +
             (errno == EADDRINUSE ? " (something is there already)" : "");
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ControlSocket>(new ControlSocket(fd, path));
}

ControlSocket::~ControlSocket() {
  for (const Client& c : clients_) ::close(c.fd);
  ::close(listener_);
  ::unlink(path_.c_str());
}

void ControlSocket::Serve(const std::function<std::string(const std::string&)>& handle) {
  for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
    clients_.push_back({fd, {}});
  }
  for (auto c = clients_.begin(); c != clients_.end();) {
    char buf[1024];
    ssize_t n;
    bool gone = false;
    while ((n = ::read(c->fd, buf, sizeof buf)) > 0) c->pending.append(buf, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone = true;
    for (std::size_t nl; (nl = c->pending.find('\n')) != std::string::npos;) {
      std::string command = c->pending.substr(0, nl);
      c->pending.erase(0, nl + 1);
      if (!command.empty() && command.back() == '\r') command.pop_back();
      const std::string reply = handle(command) + "\n";
      if (::send(c->fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) gone = true;
    }
    if (c->pending.size() > kLongestCommand) gone = true;
    if (gone) {
      ::close(c->fd);
      c = clients_.erase(c);
    } else {
      ++c;
    }
  }
}

}  // namespace zsim
