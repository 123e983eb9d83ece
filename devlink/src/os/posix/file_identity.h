#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace ostrel {

// What a path is, as far as a changed link or device would show: a link
// cannot be rewritten in place, so a link with the same identity still
// says the same.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  dev_t rdev = 0;
  off_t size = 0;
  std::int64_t ctimeNs = 0;
  bool operator==(const FileIdentity&) const = default;

  static FileIdentity Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_rdev, st.st_size,
            std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
  }
};

}  // namespace ostrel
