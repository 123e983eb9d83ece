#include "port_map.h"

namespace ostrel {

// On Windows COM<n> is the device itself; the \\.\ form reaches ports above
// COM9 too. There is nothing to map or link.

std::string SerialDevicePath(int comPort) { return "\\\\.\\COM" + std::to_string(comPort); }

std::string WritablePortMapFolder() { return {}; }

std::vector<std::string> DetectedSerialDevices() { return {}; }

std::optional<std::string> MapPort(int, const std::string&) {
  return "on Windows a COM port is the device itself and is not linked";
}

bool PortsAreMapped() { return false; }

std::optional<std::string> LinkTarget(const std::string&) { return std::nullopt; }

// Rights to a port are not granted by group on Windows; a port that cannot
// be opened says so when it is used.
bool DeviceAccessDenied(const std::string&) { return false; }

// Nothing is linked on Windows (PortsAreMapped() is false), so there is no
// device to offer a link to.
bool DeviceExists(const std::string&) { return false; }

}  // namespace ostrel
