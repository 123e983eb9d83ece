#pragma once

#include <string>

namespace ostrel {

// The user's own folder of settings on Linux: $XDG_CONFIG_HOME, else
// $HOME/.config; empty when neither is set, for then the user has none and
// nothing may be put in its place (least of all /.config). The port map and
// the terminal's user store both live below it. Linux only: on Windows the
// user's settings are the registry's.
std::string UserConfigFolder();

// The same folder in two pieces, as the environment gives it, so that a
// path below it can be built without a string of its own: the variable's
// value and what goes after it ("" or "/.config"); value is null when there
// is no such folder.
struct UserConfigBase {
  const char* value = nullptr;
  const char* below = "";
};
UserConfigBase UserConfigFolderBase();

// What the message says when UserConfigFolder() is empty.
inline constexpr char kNoUserConfigFolder[] =
    "neither XDG_CONFIG_HOME nor HOME is set, so this user has no folder of settings";

}  // namespace ostrel
