#pragma once

#include <functional>

namespace zterm {

// Runs work on a thread of its own and returns when it has ended. This
// thread meanwhile goes on handling its events, so that windows repaint,
// move and answer the window manager; keeping input away from a window
// and postponing what must wait for the work is the caller's part. What
// work throws is thrown here. Should the application quit meanwhile, this
// still waits for the work: nothing can call it off.
void RunOffThread(const std::function<void()>& work);

}  // namespace zterm
