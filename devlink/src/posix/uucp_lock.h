#pragma once

#include <string>

namespace ostrel {

// Where such lock files are kept.
constexpr const char* kUucpLockFolders[] = {"/run/lock", "/var/lock"};

// Programs that keep to the old UUCP convention claim a serial device with
// a lock file LCK..<device name> in /run/lock or /var/lock holding their
// process number. True when such a file names a process that is alive and
// is not this one. A device is known by the name of the file it finally is
// (ttyUSB0, or pts_3 for /dev/pts/3) and by the name it was reached through
// (a /dev/serial/by-id link), since a program names the lock after the path
// it was given.
// The file device finally is (every link followed) goes to finalPath, empty
// when there is none.
bool UucpLockHeldByOther(const std::string& device, std::string* finalPath = nullptr);

}  // namespace ostrel
