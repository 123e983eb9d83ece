#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// A file a user may pick that is a FIFO: there are such files here.
inline constexpr bool kFilesCanBeFifos = true;

inline bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

// Opens the FIFO for writing and closes it: a reader blocked on it goes on.
inline void KnockOnFifo(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

}  // namespace testing_support
