#pragma once

#include <stdexcept>
#include <string>

namespace zterm {

// The terminal's error: an operation that cannot go on throws it with the
// message the user is shown (UTF-8, Russian or English as the system's own
// texts are), and one place shows it.
class TTerminalError : public std::runtime_error {
 public:
  explicit TTerminalError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace zterm
