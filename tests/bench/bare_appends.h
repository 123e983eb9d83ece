#pragma once

// What the exchange log cannot do without: one write per entry, appended to
// a regular file held as the log holds its file. An exchange with these two
// appends around it, beside one with the log on, shows how much of the
// log's cost is its own work and how much the file system's.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace bench_support {

class BareAppends {
 public:
  explicit BareAppends(const std::string& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  BareAppends(const BareAppends&) = delete;
  BareAppends& operator=(const BareAppends&) = delete;
  ~BareAppends() {
    if (fd_ >= 0) close(fd_);
  }

  bool Ready() const { return fd_ >= 0; }

  // One append before the exchange and one after it, each as long as an
  // entry with the date and a mark (the request's and the answer's are
  // about as long).
  template <typename Exchange>
  bool Around(Exchange exchange) {
    static constexpr char kEntry[] = "21/12/2026 05:30:01.123 > FD 01 2A 10 3B 00 FE \r\n";
    const bool before = Append(kEntry);
    const bool ok = exchange();
    return Append(kEntry) && before && ok;
  }

 private:
  bool Append(const char* entry) {
    const std::size_t n = std::strlen(entry);
    return write(fd_, entry, n) == static_cast<ssize_t>(n);
  }

  int fd_;
};

}  // namespace bench_support
