#!/usr/bin/env python3
"""Z_Term under a real X server (Xvfb) and window manager (openbox), driven
by real key presses (XTEST through xdotool), with a simulated reader that
takes a second to answer.

Checks what only a window manager shows: the main window offers no maximise
and keeps its size whatever it is asked; the captions are the windows' own;
the dialogs open in the centre of the screen. And what only a real event
queue shows: F8 pressed during a running exchange is dropped, not replayed
when it ends, and the focus stays in the field the user typed in.

Exits 77 (skipped) when Xvfb, openbox, xdotool, xprop, xwininfo or wmctrl
is missing; scripts/setup installs them.
"""
import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

TOOLS = ["Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "wmctrl"]
MAIN_TITLE = "Zorvan: терминал разработчика"
SCREEN = (1280, 1024)


class Failure(Exception):
    pass


def check(condition: bool, what: str) -> None:
    if not condition:
        raise Failure(what)
    print(f"ok: {what}")


class Session:
    """The X server, the window manager and the programs under test; every
    process started here is ended here, by its own id."""

    def __init__(self, folder: str):
        self.folder = folder
        self.processes: list[subprocess.Popen] = []
        self.env = dict(os.environ)

    def start(self, args: list[str], **kwargs) -> subprocess.Popen:
        process = subprocess.Popen(args, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def close(self) -> None:
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def x(self, *args: str) -> str:
        return subprocess.run(args, env=self.env, capture_output=True, text=True,
                              timeout=20).stdout

    def start_display(self) -> None:
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0",
                    f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
                   pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or not select.select([read], [], [], 1)[0]:
                if time.monotonic() > deadline:
                    raise Failure("Xvfb did not start")
                continue
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure("Xvfb ended at start")
            number += chunk
        os.close(read)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.start(["openbox", "--sm-disable"], stderr=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL)
        self.wait_for(lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"),
                      "openbox manages the screen")

    @staticmethod
    def wait_for(condition, what: str, seconds: float = 30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        raise Failure(f"timed out waiting: {what}")

    def window(self, title: str) -> str:
        def find():
            found = self.x("xdotool", "search", "--onlyvisible", "--name",
                           "^" + re.escape(title) + "$").split()
            return found[0] if found else None
        return self.wait_for(find, f"the window {title!r}")

    def gone(self, title: str) -> bool:
        return not self.x("xdotool", "search", "--onlyvisible", "--name",
                          "^" + re.escape(title) + "$").split()

    def geometry(self, window: str) -> tuple[int, int, int, int]:
        info = self.x("xwininfo", "-id", window)
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def caption(self, window: str) -> str:
        line = self.x("xprop", "-id", window, "_NET_WM_NAME")
        return re.search(r'= "(.*)"', line).group(1)

    def keys(self, *keys: str, delay_ms: int = 40) -> None:
        subprocess.run(["xdotool", "key", "--delay", str(delay_ms), *keys], env=self.env,
                       check=True, timeout=20)


class Reader:
    """zorvan-sim on a pseudo-terminal linked as com3; its report lines."""

    def __init__(self, session: Session, sim: str, folder: str):
        scenario = os.path.join(folder, "scenario")
        with open(scenario, "w") as f:
            f.write("10 status ACK\n")
        self.process = session.start(
            [sim, "--com", "3", "--link-dir", os.path.join(folder, "ports"),
             "--scenario", scenario, "--fault", "delay=1000"],
            stdout=subprocess.PIPE)
        self.lines: list[str] = []
        self.wait("ready", 10)

    def wait(self, prefix: str, seconds: float) -> str | None:
        deadline = time.monotonic() + seconds
        while True:
            for line in self.lines:
                if line.startswith(prefix):
                    self.lines.remove(line)
                    return line
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            line = self.process.stdout.readline().decode()
            if not line:
                return None
            self.lines.append(line.strip())


def centred(session: Session, window: str) -> bool:
    x, y, w, h = session.geometry(window)
    # The frame's title bar lies above the client area; allow for it.
    return abs(x + w / 2 - SCREEN[0] / 2) <= 30 and abs(y + h / 2 - SCREEN[1] / 2) <= 30


def run(zterm: str, sim: str, folder: str) -> None:
    session = Session(folder)
    try:
        session.start_display()
        session.env.update({
            "ZORVAN_MACHINE_STORE": os.path.join(folder, "HKLM.reg"),
            "ZORVAN_USER_STORE": os.path.join(folder, "HKCU.reg"),
            "ZORVAN_PORTS_DIR": os.path.join(folder, "ports"),
            "ZORVAN_LOCK_DIR": folder,
            "QT_QPA_PLATFORM": "xcb",
            "LC_ALL": "C.UTF-8",
        })
        with open(os.path.join(folder, "HKLM.reg"), "w") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n"
                    "\"ComPort\"=dword:00000003\r\n\"BaudRate\"=dword:00002580\r\n")
        reader = Reader(session, sim, folder)
        session.start([zterm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main = session.window(MAIN_TITLE)
        check(session.caption(main) == MAIN_TITLE, "the main window's caption is its own")
        check(centred(session, main), "the main window opens in the centre of the screen")
        actions = session.x("xprop", "-id", main, "_NET_WM_ALLOWED_ACTIONS")
        check("_NET_WM_ACTION_MAXIMIZE" not in actions,
              "the window manager offers no maximise for the main window")
        check("_NET_WM_ACTION_RESIZE" not in actions,
              "the window manager offers no resizing of the main window")
        size = session.geometry(main)[2:]
        for what, command in [
                ("maximised", ["wmctrl", "-i", "-r", main, "-b", "add,maximized_vert,maximized_horz"]),
                ("resized to 1000x900", ["xdotool", "windowsize", main, "1000", "900"]),
                ("made full screen", ["wmctrl", "-i", "-r", main, "-b", "add,fullscreen"])]:
            session.x(*command)
            time.sleep(0.5)
            check(session.geometry(main)[2:] == size, f"the main window keeps its size when {what}")
            session.x("wmctrl", "-i", "-r", main, "-b", "remove,maximized_vert,maximized_horz")
            session.x("wmctrl", "-i", "-r", main, "-b", "remove,fullscreen")

        session.x("xdotool", "windowactivate", "--sync", main)
        time.sleep(0.5)
        # From the address, seven Tabs reach the raw data box.
        session.keys(*["Tab"] * 7, "1", "0", "F8")
        check(reader.wait("request", 15) is not None, "F8 sends the raw request")
        session.keys("F8", "F8", "F8", delay_ms=100)
        check(reader.wait("answer", 15) is not None, "the reader answers after its second")
        check(reader.wait("request", 2.5) is None,
              "F8 pressed three times during the exchange sends nothing more")
        time.sleep(0.3)
        session.keys("space", "a", "a", "Return")
        request = reader.wait("request", 15)
        check(request is not None and " 10 AA " in request,
              "after the exchange the focus is still in the raw box, and Enter sends")
        reader.wait("answer", 15)

        time.sleep(0.3)
        session.keys("alt+Cyrillic_o", "Down", "Return", delay_ms=150)
        port = session.window("Настройка порта")
        check(session.caption(port) == "Настройка порта", "the port dialog's caption is its own")
        check(centred(session, port), "the port dialog opens in the centre of the screen")
        session.keys("Escape")
        session.wait_for(lambda: session.gone("Настройка порта"), "Escape closes the port dialog")
        print("ok: Escape closes the port dialog")

        # Back from the raw box, past the description, to the "..." button.
        session.x("xdotool", "windowactivate", "--sync", main)
        time.sleep(0.3)
        session.keys("shift+Tab", "shift+Tab", "space")
        helper = session.window("Параметры")
        check(session.caption(helper) == "Параметры", "the helper window's caption is whole")
        check(session.wait_for(
            lambda: session.x("xdotool", "getactivewindow").strip() == helper, "the helper active"),
            "the helper window opens in front, with the focus")
    finally:
        session.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zterm", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/setup installs them)")
        return 77
    with tempfile.TemporaryDirectory(prefix="zorvan-wm-") as folder:
        try:
            run(args.zterm, args.sim, folder)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
    print("window manager check: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
