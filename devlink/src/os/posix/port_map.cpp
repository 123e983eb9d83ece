/*
 * Resolves a COM port number to a device path through symbolic links in port-map folders, and
 * creates those links. A lookup tries the ZORVAN_PORTS_DIR folder, the user's folder and /etc in
 * that order, and falls back to a /dev/ttyS name. MapPort writes only to one of the first two
 * places, so its link takes precedence over one in /etc. The remaining functions list candidate
 * devices and test a given one.
 */
#include "port_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "port_link.h"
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

void AppendDecimal(std::string* out, int n) {
  if (n < 0) *out += '-';
  // Negating in unsigned arithmetic keeps INT_MIN defined: it becomes 2147483648, whose ten digits
  // just fill the buffer. The loop below runs at least once, so 0 gives "0".
  unsigned value = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  char digits[10];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  out->append(digits + at, sizeof digits - at);
}

// One lstat a folder, and a folder after the first only when the one
// before had no link.
bool PortLinkLookup::LinkIn(const char* folder, const char* below, const char* more, int comPort,
                            std::optional<FileIdentity>* link) {
  if (!folder || !*folder) return false;
  // The path is rebuilt only when an input changed. The folder is compared by its text, since the
  // environment variable behind it may change between calls.
  if (comPort != builtPort_ || below != builtBelow_ || more != builtMore_ || builtFrom_ != folder) {
    path_.assign(folder);
    path_ += below;
    path_ += more;
    if (path_.back() != '/') path_ += '/';
    path_ += kPortLinkPrefix;
    AppendDecimal(&path_, comPort);
    builtFrom_.assign(folder);
    builtBelow_ = below;
    builtMore_ = more;
    builtPort_ = comPort;
  }
  struct stat st {};
  // lstat looks at the link itself, so one whose target is gone still counts as found.
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (link) *link = FileIdentity::Of(st);
  return true;
}

const std::string& PortLinkLookup::Find(int comPort, std::optional<FileIdentity>* link) {
  if (link) link->reset();
  if (LinkIn(std::getenv("ZORVAN_PORTS_DIR"), "", "", comPort, link)) return path_;
  const UserConfigBase user = UserConfigFolderBase();
  if (LinkIn(user.value, user.below, "/zorvan/ports", comPort, link)) return path_;
  if (LinkIn("/etc/zorvan/ports", "", "", comPort, link)) return path_;
  path_.assign("/dev/ttyS");
  AppendDecimal(&path_, comPort - 1);
  // path_ no longer holds a link path, so the stored port is voided to make the next LinkIn build
  // afresh. COM3, for instance, leaves /dev/ttyS2 here.
  builtPort_ = -1;
  return path_;
}

std::string SerialDevicePath(int comPort) { return PortLinkLookup().Find(comPort, nullptr); }

std::string WritablePortMapFolder() {
  const std::string set = FolderOf("ZORVAN_PORTS_DIR", "");
  return set.empty() ? UserFolder() : set;
}

std::vector<std::string> DetectedSerialDevices() {
  std::vector<std::string> found;
  std::error_code ec;
  // A missing folder only sets ec and yields no entries.
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec))
    found.push_back(entry.path());
  std::vector<std::string> ttys;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) ttys.push_back(entry.path());
  }
  // Sorted as text, so ttyUSB10 comes before ttyUSB2.
  std::sort(ttys.begin(), ttys.end());
  found.insert(found.end(), ttys.begin(), ttys.end());
  return found;
}

std::optional<std::string> MapPortIn(const std::string& folderName, int comPort,
                                     const std::string& device) {
  const fs::path folder = folderName;
  if (folder.empty()) return std::string("no port-map folder: ") + kNoUserConfigFolder;
  std::error_code ec;
  // An error here is not checked, because without the folder create_symlink fails too and reports
  // it.
  fs::create_directories(folder, ec);
  const fs::path link = folder / PortLinkName(comPort);
  const fs::path temp = folder / (PortLinkName(comPort) + ".new");
  // A leftover .new link would make create_symlink fail.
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
  // A missing device fails with ENOENT and so does not count as denied.
  return ::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
}

}  // namespace ostrel
