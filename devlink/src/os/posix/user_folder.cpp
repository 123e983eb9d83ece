#include "user_folder.h"

#include <cstdlib>

namespace ostrel {

std::string UserConfigFolder() {
  for (const auto& [variable, below] : {std::pair{"XDG_CONFIG_HOME", ""}, {"HOME", "/.config"}}) {
    const char* value = std::getenv(variable);
    if (value && *value) return std::string(value) + below;
  }
  return {};
}

}  // namespace ostrel
