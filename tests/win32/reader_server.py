#!/usr/bin/env python3
"""Starts the Linux simulator for the window tests that run under Wine.

A Windows program cannot start the Linux simulator and stop it again, so it
asks this server, which a CTest fixture keeps running beside the tests:

  reader_server.py start|stop STATE SIM

The test writes STATE/<id>.args, the simulator's arguments one a line, with
--link-dir left out. The server starts the simulator with them on a
pseudo-terminal linked in the dosdevices of the project's Wine prefix (the
one scripts/wine-run uses, so Wine opens it as COM<n>), its report lines going to STATE/<id>.out, and writes
STATE/<id>.ready once it reports ready (STATE/<id>.failed, with why, if it
does not). When the test writes STATE/<id>.stop, the server ends that
simulator, removes its link and writes STATE/<id>.stopped. Paths given as
Windows paths (C:\\..., Z:\\...) are turned into the Linux paths Wine
maps them to.
"""
import os
import pathlib
import signal
import subprocess
import sys
import time

POLL = 0.02


def linux_path(arg, prefix):
    if len(arg) > 2 and arg[1] == ":" and arg[2] == "\\":
        drive = pathlib.Path(prefix, "dosdevices", arg[0].lower() + ":").resolve()
        return str(drive.joinpath(*[p for p in arg[3:].split("\\") if p]))
    return arg


def start_reader(state, sim, prefix, request, args):
    rid = request.stem
    args = [linux_path(a, prefix) for a in args]
    out_path = state / (rid + ".out")
    out = open(out_path, "wb")
    process = subprocess.Popen([sim, *args, "--link-dir", str(pathlib.Path(prefix, "dosdevices"))],
                               stdout=out, stderr=subprocess.STDOUT)
    out.close()
    request.unlink()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        lines = out_path.read_text("utf-8", "replace").splitlines()
        if "ready" in lines:
            (state / (rid + ".ready")).write_text("")
            return process
        if process.poll() is not None:
            break
        time.sleep(POLL)
    process.kill()
    process.wait()
    (state / (rid + ".failed")).write_text(out_path.read_text("utf-8", "replace"))
    return None


def stop_reader(state, prefix, rid, process, args):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if "--com" in args:
        link = pathlib.Path(prefix, "dosdevices", "com" + args[args.index("--com") + 1])
        if link.is_symlink():
            link.unlink()
    (state / (rid + ".stop")).unlink(missing_ok=True)
    (state / (rid + ".stopped")).write_text("")


def serve(state, sim, prefix):
    running = {}  # id: (process, arguments)
    stopping = False

    def end(*_):
        nonlocal stopping
        stopping = True

    signal.signal(signal.SIGTERM, end)
    while not stopping:
        for request in sorted(state.glob("*.args")):
            args = request.read_text("utf-8").splitlines()
            process = start_reader(state, sim, prefix, request, args)
            if process:
                running[request.stem] = (process, args)
        for rid in [r for r in running if (state / (r + ".stop")).exists()]:
            stop_reader(state, prefix, rid, *running.pop(rid))
        time.sleep(POLL)
    for rid in list(running):
        stop_reader(state, prefix, rid, *running.pop(rid))


def main():
    action, state, sim = sys.argv[1:4]
    root = pathlib.Path(__file__).resolve().parents[2]
    prefix = os.environ.get("ZORVAN_WINEPREFIX") or str(root / "build-win32" / "wine")
    state = pathlib.Path(state)
    pid_file = state / "server.pid"
    if pid_file.exists():
        try:
            os.kill(int(pid_file.read_text()), signal.SIGTERM)
        except (ProcessLookupError, ValueError):
            pass
        pid_file.unlink()
    if action == "stop":
        return 0
    state.mkdir(parents=True, exist_ok=True)
    for old in state.iterdir():
        old.unlink()
    pid = os.fork()
    if pid:
        pid_file.write_text(str(pid))
        return 0
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    serve(state, sim, prefix)
    return 0


if __name__ == "__main__":
    sys.exit(main())
