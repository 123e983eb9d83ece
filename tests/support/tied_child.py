"""Children of a check that end with it: a check killed by ctest's timeout
or by hand (SIGKILL runs no finally and no with block) would otherwise
leave its X server, window manager, terminal or simulator running, holding
ctest's output pipe, so that ctest waited on them for ever.

Passed to subprocess.Popen as preexec_fn; the checks that use it start
their children from one thread.
"""
import ctypes
import os
import signal

_PR_SET_PDEATHSIG = 1


def tie_to(parent: int):
    """A preexec_fn that asks the kernel for SIGTERM when parent ends."""
    def tie():
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
        # The parent may have ended before the request was made.
        if os.getppid() != parent:
            os.kill(os.getpid(), signal.SIGTERM)
    return tie


def tied() -> dict:
    """Popen's keyword for a child that ends with this process."""
    return {"preexec_fn": tie_to(os.getpid())}
