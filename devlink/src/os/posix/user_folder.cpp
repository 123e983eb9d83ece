/*
 * Finds the user's configuration folder from XDG_CONFIG_HOME, or else .config under HOME; an empty
 * variable counts as unset, and with neither the result is empty.
 */
#include "user_folder.h"

#include <cstdlib>

namespace ostrel {

UserConfigBase UserConfigFolderBase() {
  for (const auto& [variable, below] : {std::pair{"XDG_CONFIG_HOME", ""}, {"HOME", "/.config"}}) {
    const char* value = std::getenv(variable);
    if (value && *value) return {value, below};
  }
  return {};
}

std::string UserConfigFolder() {
  const UserConfigBase base = UserConfigFolderBase();
  return base.value ? std::string(base.value) + base.below : std::string();
}

}  // namespace ostrel
