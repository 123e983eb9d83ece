#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// COM<n> is the device that the link com<n> names in the first port-map
// folder that has it: $ZORVAN_PORTS_DIR, then $XDG_CONFIG_HOME/zorvan/ports
// (~/.config/zorvan/ports), then /etc/zorvan/ports; without a link it is
// /dev/ttyS<n-1>.
std::string SerialDevicePath(int comPort);

// Those folders in the order they count, as help texts name them.
inline constexpr char kPortMapFolders[] =
    "$ZORVAN_PORTS_DIR, then $XDG_CONFIG_HOME/zorvan/ports (else ~/.config/zorvan/ports), then "
    "/etc/zorvan/ports";

// The folder a new link goes into: the first of the folders that the
// user's own settings name.
std::string WritablePortMapFolder();

// Serial devices this machine has: /dev/serial/by-id/*, /dev/ttyUSB*,
// /dev/ttyACM*.
std::vector<std::string> DetectedSerialDevices();

// The name of port n's link in a port-map folder: com<n>.
inline constexpr char kPortLinkPrefix[] = "com";
inline std::string PortLinkName(int comPort) { return kPortLinkPrefix + std::to_string(comPort); }

// Links com<n> to device in folder (made if missing), replacing a link
// that is there by a rename, so that the old link stays until the new one
// is whole; why not, on failure. An empty folder (neither HOME nor
// XDG_CONFIG_HOME set) is refused.
std::optional<std::string> MapPortIn(const std::string& folder, int comPort,
                                     const std::string& device);

// Links com<n> to device in WritablePortMapFolder().
std::optional<std::string> MapPort(int comPort, const std::string& device);

// False where COM<n> is the device itself and there is nothing to map.
bool PortsAreMapped();

// Where the link at path points, or nothing when path is no link.
std::optional<std::string> LinkTarget(const std::string& path);

// True when device is there to be opened (a link to nothing is not).
bool DeviceExists(const std::string& device);

// True when this user may not open device for reading and writing.
bool DeviceAccessDenied(const std::string& device);

}  // namespace ostrel
