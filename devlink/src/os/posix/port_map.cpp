#include "port_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "user_folder.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string FolderOf(const char* variable, const char* below) {
  const char* value = std::getenv(variable);
  return value && *value ? std::string(value) + below : std::string();
}

std::string UserFolder() {
  const std::string config = UserConfigFolder();
  return config.empty() ? config : config + "/zorvan/ports";
}

}  // namespace

// Looked up afresh for every exchange, so that a link made, changed or
// removed between two exchanges leads the next one: one lstat a folder,
// and a folder after the first only when the one before had no link.
std::string SerialDevicePath(int comPort) {
  const std::string link = PortLinkName(comPort);
  std::string candidate;
  auto linkIn = [&](std::string folder) {
    if (folder.empty()) return false;
    candidate = std::move(folder);
    if (candidate.back() != '/') candidate += '/';
    candidate += link;
    struct stat st {};
    return ::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  if (linkIn(FolderOf("ZORVAN_PORTS_DIR", "")) || linkIn(UserFolder()) ||
      linkIn("/etc/zorvan/ports"))
    return candidate;
  return "/dev/ttyS" + std::to_string(comPort - 1);
}

std::string WritablePortMapFolder() {
  const std::string set = FolderOf("ZORVAN_PORTS_DIR", "");
  return set.empty() ? UserFolder() : set;
}

std::vector<std::string> DetectedSerialDevices() {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec))
    found.push_back(entry.path());
  std::vector<std::string> ttys;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) ttys.push_back(entry.path());
  }
  std::sort(ttys.begin(), ttys.end());
  found.insert(found.end(), ttys.begin(), ttys.end());
  return found;
}

std::optional<std::string> MapPortIn(const std::string& folderName, int comPort,
                                     const std::string& device) {
  const fs::path folder = folderName;
  if (folder.empty()) return std::string("no port-map folder: ") + kNoUserConfigFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path link = folder / PortLinkName(comPort);
  const fs::path temp = folder / (PortLinkName(comPort) + ".new");
  fs::remove(temp, ec);
  // Made beside and renamed over, so the old link stays until the new one is whole.
  fs::create_symlink(device, temp, ec);
  if (!ec) fs::rename(temp, link, ec);
  if (ec) return link.string() + ": " + ec.message();
  return std::nullopt;
}

std::optional<std::string> MapPort(int comPort, const std::string& device) {
  return MapPortIn(WritablePortMapFolder(), comPort, device);
}

bool PortsAreMapped() { return true; }

std::optional<std::string> LinkTarget(const std::string& path) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(path, ec);
  if (ec) return std::nullopt;
  return target.string();
}

bool DeviceExists(const std::string& device) {
  std::error_code ec;
  return fs::exists(device, ec);
}

bool DeviceAccessDenied(const std::string& device) {
  return ::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

}  // namespace ostrel
