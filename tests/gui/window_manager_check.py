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
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from simulator_process import SimulatorProcess  # noqa: E402
from x_session import MAIN_TITLE, Session, check, run_check  # noqa: E402


def simulated_reader(sim: str, folder: str) -> SimulatorProcess:
    """zorvan-sim on a pseudo-terminal linked as com3, a second late with
    every answer."""
    scenario = os.path.join(folder, "scenario")
    with open(scenario, "w") as f:
        f.write("10 status ACK\n")
    return SimulatorProcess([sim, "--com", "3", "--link-dir", os.path.join(folder, "ports"),
                             "--scenario", scenario, "--fault", "delay=1000"])


def centred(session: Session, window: str) -> bool:
    x, y, w, h = session.geometry(window)
    width, height = session.screen
    # The frame's title bar lies above the client area; allow for it.
    return abs(x + w / 2 - width / 2) <= 30 and abs(y + h / 2 - height / 2) <= 30


def run(zterm: str, sim: str, folder: str) -> None:
    with Session(folder) as session, simulated_reader(sim, folder) as reader:
        session.start_display()
        session.use_own_stores()
        with open(os.path.join(folder, "HKLM.reg"), "w") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n"
                    "\"ComPort\"=dword:00000003\r\n\"BaudRate\"=dword:00002580\r\n")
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


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zterm", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()
    return run_check("window manager check", "zorvan-wm-",
                     lambda folder: run(args.zterm, args.sim, folder))


if __name__ == "__main__":
    sys.exit(main())
