#include <fcntl.h>
#include <unistd.h>

#include "exchange_log.h"

namespace ostrel {

// The bell on the controlling terminal, where there is one; a program
// without a terminal has nothing to ring and carries on.
void SignalLogWriteFailure() {
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (tty < 0) return;
  [[maybe_unused]] const ssize_t rung = ::write(tty, "\a", 1);
  ::close(tty);
}

}  // namespace ostrel
