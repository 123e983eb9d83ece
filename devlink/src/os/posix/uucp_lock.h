#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_identity.h"

namespace ostrel {

// Where such lock files are kept.
constexpr const char* kUucpLockFolders[] = {"/run/lock", "/var/lock"};

// Programs that keep to the old UUCP convention claim a serial device with
// a lock file LCK..<device name> in /run/lock or /var/lock holding their
// process number. A program names the lock after the path it was given, so
// a lock file counts for the device its name leads to, under any alias:
// /dev/<name> (a udev alias such as /dev/ttyH3 -> ttyS2), /dev/pts/3 for
// pts_3, or a name that the port's own path was reached through (a
// /dev/serial/by-id link). A lock file that is there but cannot be read is
// taken to be held: whoever made it so may well be using the line.
//
// One check is kept per port from one exchange to the next: what a device
// path leads to is worked out again only when the path's link or final file
// is no longer the same, and the folders are looked into again only when
// something came into them or a lock file was there last time.
class UucpLockCheck {
 public:
  // True when a lock file of device names a process that is alive and is
  // not this one, or cannot be read. link: what an lstat of device saw
  // just now (the port map's, which found the link there), so that it is
  // not looked at twice; null when nobody looked.
  bool HeldByOther(const std::string& device, const FileIdentity* link = nullptr);

  // The file device finally is (every link followed) as the last check
  // found it; empty when there is none.
  const std::string& FinalPath() const { return finalPath_; }

  // The device number of that file (0 when it is none), and a count that
  // changes whenever the path came to lead to another file, so that what is
  // known of the device can be kept until then.
  std::uint64_t DeviceNumber() const { return static_cast<std::uint64_t>(final_.rdev); }
  std::uint64_t Generation() const { return generation_; }

 private:
  static bool Identify(const std::string& path, bool followLinks, FileIdentity* id);
  void Resolve(const std::string& device, const FileIdentity* seenLink);

  std::string device_;
  FileIdentity link_;
  FileIdentity final_;
  bool known_ = false;
  std::vector<std::string> names_;
  std::string finalPath_;
  std::uint64_t generation_ = 0;
  // The mark (NewEntryWatch) of the last look that found no lock file at
  // all; 0 when it found one or there was none.
  std::uint64_t foundNoneAt_ = 0;
};

}  // namespace ostrel
