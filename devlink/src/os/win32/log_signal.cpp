#include <windows.h>

#include "exchange_log.h"

namespace ostrel {

// The system's default beep.
void SignalLogWriteFailure() { ::MessageBeep(0); }

}  // namespace ostrel
