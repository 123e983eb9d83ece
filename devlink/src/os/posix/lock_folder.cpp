#include "lock_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "port_link.h"
#include "port_lock.h"
#include "port_lock_path.h"

namespace ostrel {
namespace {

constexpr char kSystemLockFolder[] = "/run/lock";

// The group of serial port users, looked up once: the group database does
// not change under a running program often enough to read it every time.
gid_t DialoutGroup() {
  static const gid_t gid = [] {
    const group* g = ::getgrnam("dialout");
    return g ? g->gr_gid : static_cast<gid_t>(-1);
  }();
  return gid;
}

bool IsGroupFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == 0 && st.st_gid == DialoutGroup() &&
         (st.st_mode & S_IWGRP) && !(st.st_mode & S_IWOTH);
}

}  // namespace

bool IsGroupLockFolder(const char* path) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && IsGroupFolder(st);
}

namespace {

// ZORVAN_LOCK_DIR moves the locks elsewhere, for a machine without
// /run/lock or for tests that must not meet other users of the same port.
// Read at every exchange, and the group's folder looked at every time
// without it (it comes with the package, while programs run).
const char* CurrentLockFolder() {
  const char* dir = std::getenv("ZORVAN_LOCK_DIR");
  if (dir && *dir) return dir;
  return IsGroupLockFolder(kGroupLockFolder) ? kGroupLockFolder : kSystemLockFolder;
}

}  // namespace

std::string PortLockFolder() { return CurrentLockFolder(); }

std::string PortLockPath(int comPort) { return PortLockFolder() + "/" + PortLockName(comPort); }

const std::string& LockFolder::LockName(int comPort) {
  const char* folder = CurrentLockFolder();
  if (comPort == pathPort_ && pathFolder_ == folder) return lockName_;
  lockName_.assign(kPortLockPrefix);
  AppendDecimal(&lockName_, comPort);
  lockPath_.assign(folder);
  lockPath_ += '/';
  lockPath_ += lockName_;
  pathFolder_.assign(folder);
  pathPort_ = comPort;
  return lockName_;
}

LockFolder::~LockFolder() { Close(); }

void LockFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool LockFolder::Open() {
  const char* path = CurrentLockFolder();
  struct stat st {};
  // The folder that stands at the name now, not one that was removed and
  // made anew meanwhile: its locks are the ones the others take.
  if (fd_ >= 0 && path_ == path && ::stat(path, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    return true;
  Close();
  fd_ = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    Close();
    return false;
  }
  path_ = path;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  forTheGroup_ = IsGroupFolder(st);
  return true;
}

}  // namespace ostrel
