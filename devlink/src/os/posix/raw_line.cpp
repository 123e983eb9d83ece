// termios2 comes from the kernel's headers, which clash with <termios.h>;
// it carries any rate, not only the standard ones.
#include "raw_line.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace ostrel {
namespace {

termios2 RawAt(termios2 t, std::uint32_t baud) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CLOCAL | CREAD | BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = t.c_ospeed = baud;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

// The driver reports a standard rate by its code rather than BOTHER, so the
// rate is compared by its number.
bool SameSettings(const termios2& a, const termios2& b) {
  constexpr tcflag_t kRateBits = CBAUD | (CBAUD << IBSHIFT);
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         (a.c_cflag & ~kRateBits) == (b.c_cflag & ~kRateBits) && a.c_ispeed == b.c_ispeed &&
         a.c_ospeed == b.c_ospeed && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

bool MakeRaw(int fd, std::uint32_t baud) {
  termios2 current{};
  if (::ioctl(fd, TCGETS2, &current) != 0) return false;
  const termios2 wanted = RawAt(current, baud);
  // A line left as the last exchange set it needs no second setting.
  return SameSettings(wanted, current) || ::ioctl(fd, TCSETS2, &wanted) == 0;
}

}  // namespace ostrel
