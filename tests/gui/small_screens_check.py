#!/usr/bin/env python3
"""Z_Term on a 1024x768 screen, at scale 1 or 2, under Xvfb and openbox:
every window opens whole, its title bar on the screen, the main window,
the port dialog and the catalogue editor alike, also from a stored place near the bottom; the
dialog's Ok answers Enter. With --pictures, a picture of the screen with
each window for the docs.

Exits 77 (skipped) when Xvfb, openbox or the X tools are missing.
"""
import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_session import MAIN_TITLE, Session, check, run_check  # noqa: E402

SCREEN = (1024, 768)


def frame(session: Session, window: str) -> tuple[int, int, int, int]:
    """The window's frame as the window manager drew it: x, y, right, bottom."""
    x, y, w, h = session.geometry(window)
    extents = session.x("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    found = re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents)
    left, right, top, bottom = (int(v) for v in found.groups()) if found else (0, 0, 0, 0)
    return x - left, y - top, x + w + right, y + h + bottom


def whole(session: Session, window: str, what: str) -> None:
    # The window manager frames a window a moment after it is mapped, and
    # the terminal moves it in once it is framed: a busy machine takes its
    # time for both.
    deadline = time.monotonic() + 15
    while True:
        time.sleep(0.5)
        left, top, right, bottom = frame(session, window)
        fits = left >= 0 and top >= 0 and right <= SCREEN[0] and bottom <= SCREEN[1]
        if fits or time.monotonic() > deadline:
            break
    check(left >= 0 and top >= 0, f"{what}: the title bar is on the screen ({left}, {top})")
    check(right <= SCREEN[0] and bottom <= SCREEN[1],
             f"{what}: the window is whole on the screen (to {right}, {bottom})")


def picture(session: Session, tool: str, folder: str | None, name: str) -> None:
    if folder:
        subprocess.run([tool, os.path.join(folder, name)], env=session.env, check=True, timeout=30)


def run(zterm: str, tool: str, scale: str, folder: str, pictures: str | None) -> None:
    with Session(folder, SCREEN) as session:
        session.start_display()
        session.use_own_stores()
        session.env["QT_SCALE_FACTOR"] = scale
        suffix = "" if scale == "1" else f"-scale{scale}"
        terminal = session.start([zterm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main = session.window(MAIN_TITLE)
        whole(session, main, "the main window")
        picture(session, tool, pictures, f"small-screen{suffix}.png")

        session.x("xdotool", "windowactivate", "--sync", main)
        time.sleep(0.3)
        session.keys("alt+Cyrillic_o", "Down", "Return", delay_ms=150)
        port = session.window("Настройка порта")
        whole(session, port, "the port dialog")
        picture(session, tool, pictures, f"small-screen-port-dialog{suffix}.png")
        session.keys("Return")
        session.wait_for(lambda: session.gone("Настройка порта"), "Enter presses Ok")
        print("ok: Enter presses the port dialog's Ok")

        session.x("xdotool", "windowactivate", "--sync", main)
        time.sleep(0.3)
        session.keys("alt+Cyrillic_o", "Down", "Down", "Down", "Down", "Return", delay_ms=150)
        editor = session.window("Настройка команд")
        whole(session, editor, "the catalogue editor")
        session.keys("Escape")
        session.wait_for(lambda: session.gone("Настройка команд"), "Escape closes the editor")

        # Closed, the window stores its place; one near the bottom, where the
        # window still fits, brings it back whole, frame and all.
        session.x("wmctrl", "-i", "-c", main)
        terminal.wait(timeout=20)
        with open(os.path.join(folder, "HKCU.reg"), "w") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_CURRENT_USER\\Software\\Zorvan\\Window]\r\n"
                    f"\"Left\"=dword:{3:08x}\r\n\"Top\"=dword:{SCREEN[1] - 40:08x}\r\n")
        session.start([zterm], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        whole(session, session.window(MAIN_TITLE), "the main window from a stored place")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zterm", required=True)
    parser.add_argument("--picture-tool", required=True)
    parser.add_argument("--scale", default="1")
    parser.add_argument("--pictures", help="a folder for the pictures of the screen")
    args = parser.parse_args()
    return run_check("small screens check", "zorvan-small-",
                     lambda folder: run(args.zterm, args.picture_tool, args.scale, folder,
                                        args.pictures))


if __name__ == "__main__":
    sys.exit(main())
