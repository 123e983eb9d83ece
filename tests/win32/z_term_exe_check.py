#!/usr/bin/env python3
"""Z_Term.exe as a Windows user gets it: the zip unpacked into a folder of
its own, run under Wine on a real X server (Xvfb, with openbox), driven by
real key presses (xdotool), against the Linux simulator on COM<n>.

  package:  the zip's files; Z_Term.exe a PE32 GUI program (no console
            window) that imports only system DLLs and Ostrel232.dll.
  exchange: the registry prepared by zorvan.exe (the catalogue imported into
            a key of the test's own, the port set to COM<n>); Z_Term.exe
            started from it opens its main window and no other; F8 sends the
            request, and the result and the answer data are shown (read back
            through the clipboard, field by field as Tab reaches them); Qt's
            Russian texts are loaded from beside the exe, while the folder Qt
            was built into holds none.

usage: z_term_exe_check.py CASE --wine-run W --zip Z --objdump O --qt-prefix Q
                           --com N --catalogue FILE
With ZORVAN_SCREENSHOTS naming a folder, the exchange case saves the main
window there as z-term-wine.png. Exit status 77: skipped (tools missing).
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_session import MAIN_TITLE, SKIPPED, Failure, Session, check  # noqa: E402

TOOLS = ["Xvfb", "openbox", "xdotool", "xprop", "xclip"]
NO_QT_TEXTS = "Qt's Russian texts are not installed"
# What a Windows program of ours may import: the system's own DLLs.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comdlg32.dll", "imm32.dll", "winmm.dll", "ws2_32.dll", "msvcrt.dll",
    "uxtheme.dll", "dwmapi.dll", "shlwapi.dll", "version.dll", "netapi32.dll", "userenv.dll",
    "wtsapi32.dll", "setupapi.dll", "d3d9.dll", "dxgi.dll", "d3d11.dll", "dwrite.dll",
    "mpr.dll", "authz.dll", "rpcrt4.dll", "uiautomationcore.dll", "crypt32.dll", "secur32.dll",
    "shcore.dll",
}
# Windows 8 and later reach parts of the system through API sets.
API_SET = re.compile(r"api-ms-win-[a-z0-9-]+\.dll")
PACKAGE_FILES = {"Z_Term.exe", "zorvan.exe", "Ostrel232.dll", "qt.conf", "qtbase_ru.qm",
                 "README.txt", "sdk/ostrel232.h", "sdk/libOstrel232.dll.a"}


def pe_facts(objdump, exe):
    """The subsystem and the imported DLLs of a PE file, as objdump reads them."""
    text = subprocess.run([objdump, "-p", exe], capture_output=True, text=True,
                          check=True).stdout
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", text, re.M)
    return (subsystem.group(1) if subsystem else "",
            {m.lower() for m in re.findall(r"DLL Name: (\S+)", text)})


def unpacked(zip_path, into):
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(into)
        names = z.namelist()
    top = {n.split("/")[0] for n in names}
    check(len(top) == 1, "the zip holds one folder", sorted(top))
    folder = os.path.join(into, top.pop())
    files = {os.path.relpath(os.path.join(into, n), folder) for n in names if not n.endswith("/")}
    return folder, files


def package_case(args, work):
    folder, files = unpacked(args.zip, work)
    check(PACKAGE_FILES <= files, "the zip holds the programs, qt.conf, Qt's Russian texts, "
          "the readme and the import library", sorted(PACKAGE_FILES - files))
    for exe in ("Z_Term.exe", "zorvan.exe", "Ostrel232.dll"):
        subsystem, dlls = pe_facts(args.objdump, os.path.join(folder, exe))
        foreign = {d for d in dlls - SYSTEM_DLLS if not API_SET.fullmatch(d)}
        foreign -= {"ostrel232.dll"} if exe != "Ostrel232.dll" else set()
        check(not foreign, f"{exe} imports only system DLLs and Ostrel232.dll", sorted(dlls))
        if exe == "Z_Term.exe":
            check(subsystem == "Windows GUI", "Z_Term.exe is a GUI program: no console window",
                  subsystem)
            check("ostrel232.dll" in dlls, "Z_Term.exe links Ostrel232.dll at load time")
        if exe == "zorvan.exe":
            check(subsystem == "Windows CUI", "zorvan.exe is a console program", subsystem)


def xwd_to_png(xwd, png):
    """The X server's frame buffer (Xvfb -fbdir, XWD with 32 bits a pixel) as
    a PNG file, the window's part only."""
    data, (x0, y0, w, h) = xwd
    header_size, = struct.unpack(">I", data[:4])
    fields = struct.unpack(">25I", data[:100])
    width, height, bits_per_pixel, bytes_per_line, ncolors = (
        fields[4], fields[5], fields[11], fields[12], fields[19])
    if bits_per_pixel != 32:
        raise Failure(f"the frame buffer has {bits_per_pixel} bits a pixel, not 32")
    pixels = header_size + 12 * ncolors
    rows = []
    for y in range(max(0, y0), min(height, y0 + h)):
        start = pixels + y * bytes_per_line + 4 * max(0, x0)
        line = data[start:start + 4 * min(w, width - x0)]
        # Little-endian B G R x to R G B.
        rgb = bytearray(len(line) // 4 * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(png, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]) // 3, len(rows), 8, 2, 0,
                                             0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(b"".join(rows), 9)))
        out.write(chunk(b"IEND", b""))


class Wine:
    """A Wine prefix of the desktop test's own, with its own wineserver
    started on the X display. The tests' shared prefix has its desktop made
    without a display, 1024x768, and Wine draws no window beyond it."""

    def __init__(self, args, session, store):
        self.args = args
        self.session = session
        self.prefix = args.prefix
        # Wine takes the arguments in the locale's encoding to UTF-16.
        self.env = dict(session.env, LC_ALL="C.UTF-8", ZORVAN_MACHINE_STORE=store,
                        ZORVAN_USER_STORE=store + "\\user", ZORVAN_WINEPREFIX=self.prefix,
                        WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")

    def start(self, reader_link):
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], env=self.env, timeout=300, **quiet)
            subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)
        # The reader's pseudo-terminal, as the shared prefix's link names it.
        link = os.path.join(self.prefix, "dosdevices", f"com{self.args.com}")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.readlink(reader_link), link)
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=60, **quiet)
        # Wine's services start here, so that none of them keeps the output
        # of the programs below open.
        subprocess.run(["wineboot"], env=self.env, timeout=120, **quiet)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)

    def run(self, *words):
        done = subprocess.run([self.args.wine_run, *words], env=self.env, capture_output=True,
                              text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr


def exchange_case(args, work):
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/setup installs them)")
        return SKIPPED
    qt_texts = os.path.join(args.qt_prefix, "translations", "qtbase_ru.qm")
    check(not os.path.exists(qt_texts), "the folder Qt was built into holds no Russian texts "
          "(so only the exe's own qt.conf can find them)", qt_texts)
    folder, _ = unpacked(args.zip, os.path.join(work, "user"))
    session = Session(work)
    frame_buffer = os.path.join(work, "fb")
    os.mkdir(frame_buffer)
    store = f"HKEY_CURRENT_USER\\Software\\ZorvanTests\\z-term-exe-{os.getpid()}"
    shared = os.environ.get("ZORVAN_WINEPREFIX", os.path.join(args.source, "build-win32", "wine"))
    reader_link = os.path.join(shared, "dosdevices", f"com{args.com}")
    check(os.path.islink(reader_link), f"the reader is on COM{args.com}", reader_link)
    wine = Wine(args, session, store)
    try:
        session.start_display(frame_buffer)
        wine.env["DISPLAY"] = session.env["DISPLAY"]
        wine.start(reader_link)
        # The registry as zorvan.exe leaves it: the catalogue imported from a
        # Linux path, then the reader's port.
        code, out = wine.run(os.path.join(folder, "zorvan.exe"), "catalogue", "import",
                             args.catalogue)
        check(code == 0 and "imported" in out, "zorvan.exe imports the catalogue", out)
        code, out = wine.run("reg", "add", store + "\\Software\\Zorvan\\Port", "/v", "ComPort",
                             "/t", "REG_DWORD", "/d", str(args.com), "/f")
        check(code == 0, f"the port set to COM{args.com}", out)
        # Whatever Qt would say goes to standard error, not to a debugger
        # (Wine gives a Windows program WINEQT_* as QT_*, and no QT_* at all).
        wine.env["WINEQT_FORCE_STDERR_LOGGING"] = "1"
        errors = open(os.path.join(work, "z_term.err"), "w+")
        zterm = session.start([args.wine_run, os.path.join(folder, "Z_Term.exe")],
                              env=wine.env, stdout=errors, stderr=subprocess.STDOUT)
        main = session.wait_for(
            lambda: next((i for i, n in session.captions().items() if n == MAIN_TITLE), None),
            "the main window", 60)
        print("ok: Z_Term.exe opens its main window")
        time.sleep(2)
        others = {n for i, n in session.captions().items() if i != main}
        check(not others, "no other window beside it (no console)", others)
        session.x("xdotool", "windowactivate", "--sync", main)
        # The window opens in its first field, the address; two Tabs on is
        # the command list, where "1" picks "10 Версия".
        session.keys("Tab", "Tab", "1", "F8", delay_ms=60)
        seen = read_fields(session)
        check(any("00 - Команда выполнена успешно." in t for t in seen),
              "F8: the result shown is \"00 - Команда выполнена успешно.\"", seen)
        check("12 34" in seen, "the answer data shown are 12 34", seen)
        shots = os.environ.get("ZORVAN_SCREENSHOTS")
        if shots:
            time.sleep(2)  # the last repaints reach the frame buffer
            save_window(session, frame_buffer, main, os.path.join(shots, "z-term-wine.png"))
        errors.seek(0)
        said = errors.read()
        check(NO_QT_TEXTS not in said, "Qt's Russian texts are loaded from beside the exe", said)
        check(zterm.poll() is None, "Z_Term.exe still runs")
    finally:
        session.close()
        subprocess.run([args.wine_run, "reg", "delete", store, "/f"], env=wine.env,
                       capture_output=True, timeout=60)
        wine.stop()
    return 0


def read_fields(session):
    """Every field's text as Tab reaches it, through the clipboard (Ctrl+C):
    a line edit reached by Tab has all its text selected. A field that copies
    nothing leaves the text before it."""
    seen = []
    for _ in range(40):
        session.keys("Tab", "ctrl+c", delay_ms=60)
        time.sleep(0.1)
        text = session.x("xclip", "-o", "-selection", "clipboard")
        if text and text not in seen:
            seen.append(text)
        if "12 34" in seen and any("успешно" in t for t in seen):
            break
    return seen


def save_window(session, frame_buffer, window, png):
    geometry = session.x("xdotool", "getwindowgeometry", "--shell", window)
    g = dict(line.split("=") for line in geometry.splitlines())
    frame = os.path.join(frame_buffer, "Xvfb_screen0")
    with open(frame, "rb") as f:
        data = f.read()
    xwd_to_png((data, (int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))), png)
    print(f"ok: the main window ({g['WIDTH']}x{g['HEIGHT']} at {g['X']},{g['Y']}) saved as {png}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["package", "exchange"])
    for option in ("--wine-run", "--zip", "--objdump", "--qt-prefix", "--catalogue"):
        parser.add_argument(option, required=True)
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("--prefix", help="the exchange case's own Wine prefix")
    parser.add_argument("--source", help="the source folder (its build-win32/wine is shared)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="z-term-exe-") as work:
        try:
            if args.case == "package":
                package_case(args, work)
                return 0
            return exchange_case(args, work)
        except Failure as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1


if __name__ == "__main__":
    sys.exit(main())
