#include "log_file.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace ostrel {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The device a path names by one of the reserved names (NUL, CON, COM1,
// LPT1, in any folder, with any extension) or by the \\.\ form; empty for
// a path of the file system.
std::string DeviceName(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0) return Upper(path.substr(4));
  const std::size_t slash = path.find_last_of("\\/:");
  std::string base = Upper(path.substr(slash == std::string::npos ? 0 : slash + 1));
  base = base.substr(0, base.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* name : {"NUL", "CON", "PRN", "AUX"}) {
    if (base == name) return base;
  }
  if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
      base[3] >= '1' && base[3] <= '9') {
    return base;
  }
  return {};
}

}  // namespace

struct LogFile::Os {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool sink = false;  // NUL: nothing to append to
};

LogFile::LogFile() : os_(std::make_unique<Os>()) {}

LogFile::~LogFile() { Close(); }

// The log is a file on a disk, or the null device NUL, which takes every
// write at once. Any other device is refused before it is opened (opening a
// serial port acts on its lines), and a pipe once it is: a write there can
// block until someone reads, while Z_IO holds the port lock.
bool LogFile::Open(const std::string& path) {
  Close();
  const std::string device = DeviceName(path);
  const bool sink = device == "NUL";
  if (!device.empty() && !sink) return false;
  // Shared for reading only: a second writer of the same file is refused.
  const DWORD sharing = sink ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (::GetFileType(h) != (sink ? FILE_TYPE_CHAR : FILE_TYPE_DISK)) {
    ::CloseHandle(h);
    return false;
  }
  os_->handle = h;
  os_->sink = sink;
  return true;
}

void LogFile::Close() {
  if (os_->handle == INVALID_HANDLE_VALUE) return;
  ::CloseHandle(os_->handle);
  os_->handle = INVALID_HANDLE_VALUE;
}

bool LogFile::IsOpen() const { return os_->handle != INVALID_HANDLE_VALUE; }

std::size_t LogFile::Append(ByteView data) {
  if (os_->handle == INVALID_HANDLE_VALUE) return 0;
  if (!os_->sink &&
      ::SetFilePointer(os_->handle, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER &&
      ::GetLastError() != NO_ERROR) {
    return 0;
  }
  DWORD written = 0;
  if (!::WriteFile(os_->handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
    return 0;
  }
  return written;
}

}  // namespace ostrel
