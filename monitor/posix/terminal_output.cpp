#include <unistd.h>

#include "line_source.h"

namespace zmon {

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace zmon
