#pragma once

#include <optional>
#include <string>

#include "file_identity.h"

namespace ostrel {

// The port map's answer for one port number, looked up afresh for every
// exchange (a link made, changed or removed between two exchanges leads
// the next one) in room kept from the last lookup, so that a steady
// exchange allocates nothing; the variables are read at every lookup, so a
// changed ZORVAN_PORTS_DIR, XDG_CONFIG_HOME or HOME counts at once.
class PortLinkLookup {
 public:
  // The device of COM<comPort> (SerialDevicePath). *link: what the lstat
  // that found the link saw of it, so that nobody need look at it again;
  // empty when no link was found and the path is /dev/ttyS<n-1>.
  const std::string& Find(int comPort, std::optional<FileIdentity>* link);

 private:
  // Whether folder (a value and two pieces after it) holds a link com<n>;
  // path_ is then its path.
  bool LinkIn(const char* folder, const char* below, const char* more, int comPort,
              std::optional<FileIdentity>* link);

  std::string path_;
  // What path_ was built from, so that it is built again only when the
  // variable's value, the folder or the port changed (below and more are
  // the lookup's own constant texts, told apart by their address).
  std::string builtFrom_;
  const char* builtBelow_ = nullptr;
  const char* builtMore_ = nullptr;
  int builtPort_ = -1;
};

// Appends n in decimal, in room the string already has when it has it.
void AppendDecimal(std::string* out, int n);

}  // namespace ostrel
