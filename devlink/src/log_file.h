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
  // Opens path for appending; false when it cannot be opened or created, or
  // when another writer holds it.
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
