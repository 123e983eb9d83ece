#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// A process, as the system lists it.
struct ProcessRef {
  int pid = 0;
  std::string name;  // its command name; "?" when it cannot be read
  bool operator<(const ProcessRef& other) const { return pid < other.pid; }
  bool operator==(const ProcessRef& other) const { return pid == other.pid; }
};

// The processes other than this one that have the character device
// deviceNumber open. Whoever holds the master of a pseudo-terminal is its
// far end, not a user of the line, and is left out, whether or not it also
// keeps the line itself open (a simulator or socat does, to keep the line
// up). hidden: some processes' descriptors could not be looked at (those of
// other users, for anyone but root).
struct DeviceOpeners {
  std::vector<ProcessRef> processes;
  bool hidden = false;
};
DeviceOpeners OthersWithDeviceOpen(std::uint64_t deviceNumber);

// The processes that hold the master of the pseudo-terminal deviceNumber,
// when it is one: the program at the line's far end.
std::vector<ProcessRef> PseudoTerminalFarEnd(std::uint64_t deviceNumber);

// The leader of the session whose controlling terminal is the device
// deviceNumber (a login shell, a getty), or nothing when it is no session's.
std::optional<ProcessRef> SessionOfTerminal(std::uint64_t deviceNumber);

// The command name of process pid; "?" when it cannot be read.
std::string ProcessName(int pid);

// Whether deviceNumber is a pseudo-terminal's line (/dev/pts/N).
bool IsPseudoTerminal(std::uint64_t deviceNumber);

}  // namespace ostrel
