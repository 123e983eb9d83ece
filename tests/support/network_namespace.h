#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testing_support {

// A network namespace for a simulated reader, joined to this host by a veth
// pair: the host side is Host(), the reader's side Reader(). A reader on the
// host itself could not share the port number that the client binds.
// Needs root; Available() tells, and Why() says why not.
class ReaderNamespace {
 public:
  ReaderNamespace() {
    if (geteuid() != 0) {
      why_ = "needs root to make a network namespace (CI runs the tests as root)";
      return;
    }
    if (std::system("ip -V >/dev/null 2>&1") != 0) {
      why_ = "needs the ip command (package iproute2)";
      return;
    }
    // Names and a /30 subnet of 10.0.0.0/8 unique to this process.
    const unsigned id = static_cast<unsigned>(getpid());
    name_ = "zsim" + std::to_string(id);
    const unsigned base = (id * 4) & 0xFFFFFF;
    auto ip = [base](unsigned host) {
      const unsigned a = base + host;
      return "10." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) + "." +
             std::to_string(a & 255);
    };
    host_ = ip(1);
    reader_ = ip(2);
    hostLink_ = "zh" + std::to_string(id);
    const std::string& hostLink = hostLink_;
    const std::string readerLink = "zr" + std::to_string(id);
    const std::string ns = "ip netns exec " + name_ + " ";
    const std::string setup =
        "ip netns add " + name_ + " && ip link add " + hostLink + " type veth peer name " +
        readerLink + " && ip link set " + readerLink + " netns " + name_ + " && ip addr add " +
        host_ + "/30 dev " + hostLink + " && ip link set " + hostLink + " up && " + ns +
        "ip addr add " + reader_ + "/30 dev " + readerLink + " && " + ns + "ip link set " +
        readerLink + " up && " + ns + "ip link set lo up";
    if (std::system((setup + " 2>&1").c_str()) != 0) {
      why_ = "cannot make a network namespace with a veth pair";
      Remove();
      return;
    }
    made_ = true;
  }

  ~ReaderNamespace() { Remove(); }
  ReaderNamespace(const ReaderNamespace&) = delete;
  ReaderNamespace& operator=(const ReaderNamespace&) = delete;

  bool Available() const { return made_; }
  const std::string& Why() const { return why_; }
  const std::string& Name() const { return name_; }
  const std::string& Host() const { return host_; }
  const std::string& Reader() const { return reader_; }

 private:
  // Deleting the host's end of the veth pair takes the other end with it at
  // once, so the names are free again for the next test of this process.
  void Remove() {
    if (!hostLink_.empty()) std::system(("ip link del " + hostLink_ + " >/dev/null 2>&1").c_str());
    if (!name_.empty()) std::system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str());
    made_ = false;
  }

  bool made_ = false;
  std::string why_;
  std::string name_, hostLink_, host_, reader_;
};

}  // namespace testing_support
