#!/usr/bin/env python3
"""Two Z_Term programs on one store, under Xvfb and openbox, driven by real
key presses (XTEST through xdotool), as two people at two terminals:

- A opens the port dialog, B stores another port, A presses Ok without
  changing anything: B's port stays. A changes the port while B stored one
  since A opened: A is told, nothing of A is stored until A presses Ok once
  more.
- A opens the catalogue editor, B deletes command 70 in its own, A adds a
  function under the 70 it still shows: A is refused and told, and the
  store holds no command 70 without its values.

Exits 77 (skipped) when Xvfb, openbox or the X tools are missing.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_session import MAIN_TITLE, Failure, Session, check, run_check  # noqa: E402

STORE_HEAD = "Windows Registry Editor Version 5.00\r\n\r\n"
CATALOGUE = ("[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\70]\r\n"
             "\"Name\"=\"Seventy\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n"
             "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\71]\r\n"
             "\"Name\"=\"SeventyOne\"\r\n\"ParamLen\"=dword:00000000\r\n\r\n")


class Terminal:
    """One Z_Term program and its windows, found by its process id."""

    def __init__(self, session: Session, zterm: str):
        self.session = session
        # Its messages are kept for the report of a window that never came.
        self.messages = tempfile.TemporaryFile()
        self.process = session.start([zterm], stdout=self.messages, stderr=subprocess.STDOUT)
        self.main = self.window(MAIN_TITLE)

    def windows(self, title: str) -> list[str]:
        return self.session.windows(title, self.process.pid)

    def window(self, title: str, count: int = 1) -> str:
        # Long: under a sanitizer beside other tests a terminal takes its
        # time to start.
        try:
            found = self.session.wait_for(self.shown(title, count),
                                          f"{count} window(s) {title!r} of {self.process.pid}", 90)
        except Failure as failure:
            raise Failure("\n  ".join([str(failure), *self.state()])) from None
        return [w for w in found if w != getattr(self, "main", None)][-1] if count > 1 else found[0]

    def shown(self, title: str, count: int):
        def found():
            if self.process.poll() is not None:
                raise Failure(f"Z_Term {self.process.pid} ended with {self.process.returncode}"
                              f" before {count} window(s) {title!r} showed")
            windows = self.windows(title)
            return len(windows) >= count and windows
        return found

    def state(self) -> list[str]:
        """What tells why a window did not come: where the program waits,
        the windows on the screen, what it printed."""
        try:
            with open(f"/proc/{self.process.pid}/wchan", encoding="ascii") as f:
                waiting = f.read()
        except OSError:
            waiting = "?"
        self.messages.seek(0)
        printed = self.messages.read().decode(errors="replace").splitlines()[-20:]
        return [f"waiting in: {waiting}", f"windows: {self.session.captions()}",
                "printed:", *printed]

    def gone(self, title: str) -> None:
        self.session.wait_for(lambda: not self.windows(title), f"{title!r} closed", 90)

    def focus(self, window: str) -> None:
        self.session.x("xdotool", "windowactivate", "--sync", window)
        time.sleep(0.4)

    def keys(self, *keys: str) -> None:
        self.session.keys(*keys, delay_ms=120)

    def open_from_options(self, downs: int, title: str) -> str:
        self.focus(self.main)
        self.keys("alt+Cyrillic_o", *["Down"] * downs, "Return")
        return self.window(title)


def stored(folder: str) -> str:
    with open(os.path.join(folder, "HKLM.reg"), encoding="utf-8") as f:
        return f.read()


def com_port(folder: str) -> int:
    found = re.search(r'"ComPort"=dword:([0-9a-f]{8})', stored(folder))
    return int(found.group(1), 16) if found else -1


def b_stores_the_next_port(a: Terminal, b: Terminal) -> str:
    """A and B open the port dialog, B picks the next port and presses Ok;
    A's dialog, still open, is given back."""
    port_a = a.open_from_options(1, "Настройка порта")
    port_b = b.open_from_options(1, "Настройка порта")
    # The dialog opens in its first field, the access method; Tab reaches
    # the port list.
    b.focus(port_b)
    b.keys("Tab", "Down", "Return")
    b.gone("Настройка порта")
    return port_a


def settings(session: Session, zterm: str, folder: str) -> None:
    a, b = Terminal(session, zterm), Terminal(session, zterm)
    port_a = b_stores_the_next_port(a, b)
    check(com_port(folder) == 2, "B's Ok stores the port B chose")
    a.focus(port_a)
    a.keys("Return")
    a.gone("Настройка порта")
    check(com_port(folder) == 2, "A's Ok without a change leaves B's port stored")

    port_a = b_stores_the_next_port(a, b)
    check(com_port(folder) == 3, "B stores COM3 while A's dialog is open")
    a.focus(port_a)
    a.keys("Tab", "Down", "Down", "Return")
    a.window(MAIN_TITLE, count=2)  # the error box, captioned as the main window
    check(com_port(folder) == 3, "A's change over B's is not stored without a word")
    print("ok: A is told that the port changed since the dialog opened")
    a.keys("Return")
    session.wait_for(lambda: len(a.windows(MAIN_TITLE)) == 1, "the box closed")
    a.focus(port_a)
    a.keys("Return")
    a.gone("Настройка порта")
    check(com_port(folder) == 4, "told, A's Ok once more stores A's port")
    for t in (a, b):
        session.x("wmctrl", "-i", "-c", t.main)
        t.process.wait(timeout=20)


def catalogue(session: Session, zterm: str, folder: str) -> None:
    with open(os.path.join(folder, "HKLM.reg"), "w", encoding="utf-8") as f:
        f.write(STORE_HEAD + CATALOGUE)
    a, b = Terminal(session, zterm), Terminal(session, zterm)
    editor_a = a.open_from_options(4, "Настройка команд")
    editor_b = b.open_from_options(4, "Настройка команд")
    # In B: the first command, then Tab to "Удалить" (after the three
    # buttons above it).
    b.focus(editor_b)
    b.keys("Home", "Tab", "Tab", "Tab", "Tab", "space")
    session.wait_for(lambda: "Commands\\70]" not in stored(folder), "B deleted command 70")
    print("ok: B deletes command 70")
    b.keys("Escape")
    b.gone("Настройка команд")

    # In A, which still shows 70: "Новая функция" under it, a name, Enter.
    a.focus(editor_a)
    a.keys("Home", "Tab", "Tab", "space")
    definition = a.window("Команда")
    a.focus(definition)
    session.x("xdotool", "type", "--delay", "80", "orphan")
    a.keys("Return")
    a.window(MAIN_TITLE, count=2)
    print("ok: A is told that command 70 is gone")
    a.keys("Return")
    a.gone("Команда")
    text = stored(folder)
    check("Commands\\70]" not in text and "Commands\\70\\" not in text,
             "the store holds no command 70, whole or damaged")
    check("orphan" not in text, "nor the function A typed")
    a.focus(editor_a)
    a.keys("Escape")
    a.gone("Настройка команд")
    # The main window's list was rebuilt without an error box.
    time.sleep(0.5)
    check(len(a.windows(MAIN_TITLE)) == 1, "A's command list reloads without an error")


def run(zterm: str, folder: str) -> None:
    with Session(folder) as session:
        session.start_display()
        session.use_own_stores()
        with open(os.path.join(folder, "HKLM.reg"), "w", encoding="utf-8") as f:
            f.write(STORE_HEAD + "[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Port]\r\n"
                    "\"ComPort\"=dword:00000001\r\n")
        settings(session, zterm, folder)
        catalogue(session, zterm, folder)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zterm", required=True)
    args = parser.parse_args()
    return run_check("two terminals check", "zorvan-two-", lambda folder: run(args.zterm, folder))


if __name__ == "__main__":
    sys.exit(main())
