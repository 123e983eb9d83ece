#pragma once

#include <functional>
#include <string>

#include "terminal_error.h"

namespace testing_support {

// The message of the terminal's error that f throws; empty when it throws
// none.
inline std::string ThrownBy(const std::function<void()>& f) {
  try {
    f();
  } catch (const zterm::TTerminalError& e) {
    return e.what();
  }
  return "";
}

}  // namespace testing_support
