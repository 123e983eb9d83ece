#!/usr/bin/env python3
"""A check killed half-way (SIGKILL, as by hand or a hard timeout, runs no
clean-up of its own) takes its children along: a program that the X
session started and the simulator. Otherwise they stay, holding ctest's
output pipe, and ctest waits on them.

tied_child_check.py ZORVAN_SIM
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

HOLDER = """
import sys, time
sys.path.insert(0, sys.argv[1])
from simulator_process import SimulatorProcess
from x_session import Session
session = Session(sys.argv[3])
program = session.start(["sleep", "300"])
sim = SimulatorProcess([sys.argv[2], "--com", "9", "--link-dir", sys.argv[3]])
print(program.pid, sim.process.pid, flush=True)
time.sleep(300)
"""


def alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main() -> int:
    with tempfile.TemporaryDirectory(prefix="tied-") as folder:
        holder = subprocess.Popen([sys.executable, "-c", HOLDER, HERE, sys.argv[1], folder],
                                  stdout=subprocess.PIPE, text=True)
        children = [int(pid) for pid in holder.stdout.readline().split()]
        if len(children) != 2 or not all(map(alive, children)):
            print(f"FAIL: the holder did not start its children: {children}")
            holder.kill()
            return 1
        holder.send_signal(signal.SIGKILL)
        holder.wait()
        deadline = time.monotonic() + 20
        while any(map(alive, children)) and time.monotonic() < deadline:
            time.sleep(0.05)
        left = [pid for pid in children if alive(pid)]
        for pid in left:
            os.kill(pid, signal.SIGKILL)
        if left:
            print(f"FAIL: still running after their check was killed: {left}")
            return 1
    print("tied children check: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
