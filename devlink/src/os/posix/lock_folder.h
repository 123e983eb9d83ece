#pragma once

#include <sys/types.h>

#include <string>

namespace ostrel {

// The port lock files' names: the prefix and the port number in decimal.
inline constexpr char kPortLockPrefix[] = "OstrelCOM";

// The lock folder, held open for the *at calls of one port lock and kept
// from one exchange to the next while the same folder stands at its name.
class LockFolder {
 public:
  LockFolder() = default;
  ~LockFolder();
  LockFolder(const LockFolder&) = delete;
  LockFolder& operator=(const LockFolder&) = delete;

  // Opens PortLockFolder() unless it is the one held; false when it cannot
  // be opened.
  bool Open();

  // The name of port comPort's lock file and its whole path in the folder
  // that PortLockFolder() names now, built in room kept from the last time:
  // the steady exchange opens the lock file by its path, which finds the
  // folder that stands at its name now without a look at the folder first.
  // Valid until the next call.
  const std::string& LockName(int comPort);
  const std::string& LockPath() const { return lockPath_; }

  int Fd() const { return fd_; }

  // Whether the folder is the group's own (IsGroupLockFolder): the files
  // made there are for the group alone (mode 0660, and the folder's set-
  // group-ID bit gives them the group), in a folder everyone may write they
  // are for everyone (0666, as every user must be able to lock them).
  bool ForTheGroup() const { return forTheGroup_; }

 private:
  void Close();

  int fd_ = -1;
  std::string path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool forTheGroup_ = false;
  std::string lockName_;
  std::string lockPath_;
  // The folder's name and the port that lockPath_ was built for.
  std::string pathFolder_;
  int pathPort_ = -1;
};

}  // namespace ostrel
