#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "bytes.h"

namespace ostrel {

// The open exchange log file: created when missing, never truncated, and
// writable by no other writer while it is open (others may read it).
class LogFile {
 public:
  // Opens path for appending; false when it cannot be opened or created,
  // when another writer holds it, or when it is no regular file (a symlink,
  // a FIFO, a terminal or a device other than the null sinks).
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;

  // Writes data at the end of the file in one write; returns the number of
  // bytes written (less than data.size() on failure).
  std::size_t Append(ByteView data);

  LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

 private:
  // The open file as the operating system holds it.
  struct Os;
  std::unique_ptr<Os> os_;
};

}  // namespace ostrel
