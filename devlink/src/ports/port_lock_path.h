#pragma once

#include <string>

namespace ostrel {

// The file whose lock is the system-wide lock of port comPort: OstrelCOM<n>
// in $ZORVAN_LOCK_DIR, else in /run/lock.
std::string PortLockPath(int comPort);

}  // namespace ostrel
