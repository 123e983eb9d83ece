"""A real X server (Xvfb) and window manager (openbox) for the checks that
drive Z_Term with real key presses (XTEST through xdotool): starting them,
finding the terminal's windows by their captions, measuring them, typing.

A check imports it with tests/support on its path, and runs its body in
run_check, which skips (77) when a tool is missing and turns a Failure into
exit status 1.
"""
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

from tied_child import tied

TOOLS = ["Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "wmctrl"]
MAIN_TITLE = "Zorvan: терминал разработчика"
SKIPPED = 77


class Failure(Exception):
    pass


def check(condition, what: str, *details) -> None:
    if not condition:
        raise Failure("\n  ".join([what, *map(str, details)]))
    print(f"ok: {what}")


class Session:
    """The X server, the window manager and the programs under test; every
    process started here is ended here, by its own id, at the latest when
    the with block ends."""

    def __init__(self, folder: str, screen: tuple[int, int] = (1280, 1024)):
        self.folder = folder
        self.screen = screen
        self.processes: list[subprocess.Popen] = []
        self.env = dict(os.environ)

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *_) -> None:
        self.close()

    def start(self, args: list[str], **kwargs) -> subprocess.Popen:
        kwargs.setdefault("env", self.env)
        kwargs = {**tied(), **kwargs}
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def close(self) -> None:
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def x(self, *args: str) -> str:
        """What an X tool prints, without the line end."""
        return subprocess.run(args, env=self.env, capture_output=True, text=True,
                              timeout=30).stdout.strip()

    def start_display(self, frame_buffer: str | None = None) -> None:
        """Xvfb on a display number of its own choosing, then openbox once it
        manages the screen. frame_buffer: a folder where Xvfb keeps the
        screen as an XWD file (Xvfb_screen0)."""
        read, write = os.pipe()
        extra = ["-fbdir", frame_buffer] if frame_buffer else []
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0",
                    f"{self.screen[0]}x{self.screen[1]}x24", *extra, "-nolisten", "tcp"],
                   pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise Failure("Xvfb did not start")
            if not select.select([read], [], [], 1)[0]:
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
                      "openbox to manage the screen")

    def use_own_stores(self) -> None:
        """The terminal's stores, port map and locks in this session's folder,
        on the X display, in a UTF-8 locale."""
        self.env.update({
            "ZORVAN_MACHINE_STORE": os.path.join(self.folder, "HKLM.reg"),
            "ZORVAN_USER_STORE": os.path.join(self.folder, "HKCU.reg"),
            "ZORVAN_PORTS_DIR": os.path.join(self.folder, "ports"),
            "ZORVAN_LOCK_DIR": self.folder,
            "QT_QPA_PLATFORM": "xcb",
            "LC_ALL": "C.UTF-8",
        })

    @staticmethod
    def wait_for(condition, what: str, seconds: float = 30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        raise Failure(f"timed out waiting for {what}")

    def windows(self, title: str, pid: int | None = None) -> list[str]:
        """The visible windows captioned title, of one process when pid is given."""
        owner = ["--pid", str(pid)] if pid is not None else []
        return self.x("xdotool", "search", "--all", "--onlyvisible", *owner, "--name",
                      "^" + re.escape(title) + "$").split()

    def window(self, title: str, seconds: float = 30) -> str:
        return self.wait_for(lambda: next(iter(self.windows(title)), None),
                             f"the window {title!r}", seconds)

    def gone(self, title: str) -> bool:
        return not self.windows(title)

    def captions(self) -> dict[str, str]:
        """Every visible window that has a caption, by its id."""
        ids = self.x("xdotool", "search", "--onlyvisible", "--name", ".").split()
        return {i: self.x("xdotool", "getwindowname", i) for i in ids}

    def geometry(self, window: str) -> tuple[int, int, int, int]:
        """The window's client area: x, y, width, height."""
        info = self.x("xwininfo", "-id", window)
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def caption(self, window: str) -> str:
        line = self.x("xprop", "-id", window, "_NET_WM_NAME")
        return re.search(r'= "(.*)"', line).group(1)

    def keys(self, *keys: str, delay_ms: int = 40) -> None:
        subprocess.run(["xdotool", "key", "--delay", str(delay_ms), *keys], env=self.env,
                       check=True, timeout=30)


def run_check(name: str, folder_prefix: str, body, tools: list[str] = TOOLS) -> int:
    """Runs body(folder) in a temporary folder: 0 when it passes, 1 on a
    Failure, 77 (skipped) when a tool it needs is not installed."""
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/setup installs them)")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix=folder_prefix) as folder:
        try:
            body(folder)
        except Failure as failure:
            print(f"FAIL: {failure}")
            return 1
    print(f"{name}: all passed")
    return 0
