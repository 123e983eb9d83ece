#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zsim {

// A local stream socket that takes one command a line while the simulator
// serves, and answers each with one line ("ok ..." or "error ...").
class ControlSocket {
 public:
  // Null with error set when the socket cannot be made at path.
  static std::unique_ptr<ControlSocket> Open(const std::string& path, std::string* error);
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  // Takes the connections and commands waiting now, without blocking, and
  // hands each whole line to handle, whose return is the reply.
  void Serve(const std::function<std::string(const std::string&)>& handle);

  const std::string& Path() const { return path_; }

 private:
  ControlSocket(int listener, std::string path) : listener_(listener), path_(std::move(path)) {}
  struct Client {
    int fd;
    std::string pending;
  };
  int listener_;
  std::string path_;
  std::vector<Client> clients_;
};

}  // namespace zsim
