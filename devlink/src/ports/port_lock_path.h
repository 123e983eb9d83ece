#pragma once

#include <string>

namespace ostrel {

// The folder the port locks live in: $ZORVAN_LOCK_DIR when set; else the
// folder the package makes for them, which only the group dialout may
// write (kGroupLockFolder), when it is there and is such a folder; else
// the system's /run/lock, which everyone may write.
std::string PortLockFolder();

// The file whose lock is the system-wide lock of port comPort:
// OstrelCOM<n> in PortLockFolder().
std::string PortLockPath(int comPort);

// The package's own lock folder (its tmpfiles.d entry makes it).
constexpr char kGroupLockFolder[] = "/run/lock/zorvan";

// Whether path is a folder that only root and the group dialout may write
// (owned by root, group dialout, writable for the group, not for others,
// not a link): nobody else can plant anything in it.
bool IsGroupLockFolder(const char* path);
inline bool IsGroupLockFolder(const std::string& path) { return IsGroupLockFolder(path.c_str()); }

}  // namespace ostrel
