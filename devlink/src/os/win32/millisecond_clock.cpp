#include "millisecond_clock.h"

#include <windows.h>
// mmsystem.h needs windows.h first.
#include <mmsystem.h>

namespace ostrel {

std::uint32_t MillisecondCounter() { return ::timeGetTime(); }

void SleepMilliseconds(std::uint32_t ms) { ::Sleep(ms); }

}  // namespace ostrel
