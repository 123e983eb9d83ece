#!/usr/bin/env python3
"""zorvan.exe under Wine as a user runs it: arguments with Russian names,
output through a pipe and on a console, Ctrl+C, exit statuses, and exchanges
with the Linux simulator as the reader (the fixture of readers.sh).

usage: zorvan_exe_check.py CASE --wine-run WINE_RUN --exe ZORVAN_EXE --com N
                           [--state STATE --reader ADDR --tcp PORT --udp PORT]
                           [--catalogue FILE]
CASE is help, errors, console, serial or network. Exit status 77: skipped.
"""
import argparse
import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


class Checks:
    def __init__(self, args):
        self.args = args
        self.failures = 0
        # The store of this run, in a registry key of its own: the settings
        # and the catalogue of the prefix are never touched.
        self.store = f"HKEY_CURRENT_USER\\Software\\ZorvanTests\\zorvan-exe-{os.getpid()}"
        # Wine takes the arguments in the locale's encoding to UTF-16.
        self.env = dict(os.environ, LC_ALL="C.UTF-8", ZORVAN_MACHINE_STORE=self.store,
                        ZORVAN_USER_STORE=self.store + "\\user")

    def run_bytes(self, *words, stdin=b""):
        command = [self.args.wine_run, self.args.exe, *words]
        done = subprocess.run(command, capture_output=True, env=self.env, timeout=60, input=stdin)
        return done.returncode, done.stdout, done.stderr.decode("utf-8")

    def run(self, *words):
        code, stdout, stderr = self.run_bytes(*words)
        return code, stdout.decode("utf-8"), stderr

    def expect(self, ok, what, *details):
        if not ok:
            self.failures += 1
            print(f"FAILED: {what}", *details, sep="\n  ", file=sys.stderr)

    def expect_run(self, words, status, out=(), err=()):
        code, stdout, stderr = self.run(*words)
        shown = (f"exit status {code}", f"stdout: {stdout!r}", f"stderr: {stderr!r}")
        self.expect(code == status, f"{words}: exit status {status}", *shown)
        for text in out:
            self.expect(text in stdout, f"{words}: {text!r} on standard output", *shown)
        for text in err:
            self.expect(text in stderr, f"{words}: {text!r} on standard error", *shown)
        return stdout

    def expect_json(self, words, status, fields):
        stdout = self.expect_run(["--json", *words], status)
        try:
            got = json.loads(stdout)
        except ValueError:
            self.expect(False, f"{words}: JSON on standard output", repr(stdout))
            return
        for name, value in fields.items():
            self.expect(got.get(name) == value, f"{words}: {name} is {value!r}", repr(got))

    def import_catalogue(self, as_linux_path=False):
        # A Linux path is a file name to Windows too (of the current drive,
        # Z: under Wine); it must not be read as a Windows-style "/option".
        catalogue = self.args.catalogue
        if not as_linux_path:
            catalogue = "Z:" + catalogue.replace("/", "\\")
        self.expect_run(["catalogue", "import", catalogue], 0, out=["imported"])

    def remove_store(self):
        subprocess.run([self.args.wine_run, "reg", "delete", self.store, "/f"],
                       capture_output=True, env=self.env, timeout=60)


def help_case(c):
    c.expect_run(["--help"], 0, out=["Usage: zorvan", "\\\\.\\COM<N>", "Exit status:"])
    # The examples name catalogue commands in Russian: UTF-8 bytes through the pipe.
    c.expect_run(["io", "--help"], 0, out=["zorvan io 01 Настройки Запись 12 34", "--com"])
    # What an exchange would use: COM<n> itself, and the store's key.
    c.expect_json(["settings", "--com", "3"], 0,
                  {"device": {"source": "the port itself", "value": "\\\\.\\COM3"},
                   "machine-store": {"source": "readable", "value": c.store}})


def unserved_local_port(kind):
    """A port of this host that nobody serves: given out and taken back."""
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def errors_case(c):
    com = str(c.args.com + 1)  # no dosdevices link: Wine has no such port
    c.expect_run(["io", "--com", com, "01", "10"], 4,
                 out=["FE - ", f"Порта COM{com} нет в системе"])
    c.expect_json(["io", "--com", com, "01", "10"], 4,
                  {"result": 254, "outcome": "port", "exit_status": 4})
    # Bound to the reader's port number, a socket to this host where nobody
    # serves it would meet itself; it is told as a port nobody serves.
    for option, kind in (("--tcp", socket.SOCK_STREAM), ("--udp", socket.SOCK_DGRAM)):
        c.expect_json(["io", option, f"127.0.0.1:{unserved_local_port(kind)}", "01", "10"], 4,
                      {"result": 254, "outcome": "port", "exit_status": 4})
    for words, status, err in [
        (["io", "--com", com, "--device", "/dev/ttyS0", "01", "10"], 2,
         [f"COM{com} is the device itself"]),
        # The name goes from the UTF-16 command line into the message whole.
        (["io", "--com", com, "01", "Нет-такой"], 2, ["no command named \"Нет-такой\""]),
        (["io", "--com", "0", "01", "10"], 2, ["--com"]),
        (["io", "--tcp", "10.0.0.1", "01", "10"], 2, ["HOST:PORT"]),
        (["frobnicate"], 2, ["zorvan: unknown subcommand \"frobnicate\""]),
    ]:
        c.expect_run(words, status, err=err)
    # The library takes the log's name in the ANSI code page (Wine's is
    # Windows-1252 here): a name it can hold is the file of that name, one it
    # cannot is refused rather than logged under another name.
    with tempfile.TemporaryDirectory() as folder:
        windows = "Z:" + folder.replace("/", "\\")
        # A port that cannot be opened ends the soak at once: status 4.
        soak = ["repeat", "--count", "2", "--com", com, "01", "10"]
        c.expect_run([*soak, "--log", windows + "\\café.log"], 4)
        c.expect(os.listdir(folder) == ["café.log"], "the log café.log", os.listdir(folder))
        c.expect_run([*soak, "--log", windows + "\\журнал.log"], 2,
                     err=["журнал.log", "code page lacks"])


def on_console(c, words):
    """Starts zorvan.exe with a terminal for its input and output (script(1)),
    of which Wine makes it a console. The console shows the UTF-16 that the
    program writes, in the locale's encoding, and wraps at 80 columns."""
    line = " ".join([c.args.wine_run, c.args.exe, *words])
    return subprocess.Popen(["script", "-qec", line, "/dev/null"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, env=c.env)


def read_until(process, text, seconds):
    seen = b""
    deadline = time.monotonic() + seconds
    while text.encode() not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.1)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    return seen


def console_case(c):
    if not shutil.which("script"):
        print("no script(1) to give the program a terminal")
        return SKIPPED
    com = str(c.args.com + 1)
    shown = on_console(c, ["io", "--com", com, "01", "10"])
    out = shown.communicate(timeout=60)[0].decode("utf-8", errors="replace")
    c.expect(shown.returncode == 4, "exit status 4 on a console", shown.returncode, repr(out))
    c.expect("Не удается открыть порт." in out, "the result text on the console", repr(out))

    # Ctrl+C typed on the console ends a soak run after the exchange under
    # way, with its report and status 130; the live line showed before. With
    # a pause between exchanges, the port that cannot be opened is tried
    # again after each.
    soak = on_console(c, ["repeat", "--for", "20s", "--interval", "10ms", "--com", com, "01",
                          "10"])
    seen = read_until(soak, "exchanges,", 30)
    soak.stdin.write(b"\x03")
    soak.stdin.flush()
    out = (seen + soak.communicate(timeout=60)[0]).decode("utf-8", errors="replace")
    c.expect(soak.returncode == 130, "exit status 130 after Ctrl+C", soak.returncode, repr(out))
    for text in ["exchanges,", "Ctrl+C", "FE - Не удается открыть порт."]:
        c.expect(text in out, f"{text!r} on the console", repr(out[-2000:]))
    return 0


def serial_case(c):
    c.import_catalogue(as_linux_path=True)
    try:
        c.expect_run(["catalogue", "list"], 0, out=["10 Версия", "   02 Запись"])
        link = ["--com", str(c.args.com), "--check", "sum"]
        c.expect_json(["io", *link, "01", "Версия"], 0,
                      {"name": "Версия", "result": 0, "outcome": "ok", "data": "12 34",
                       "text": "00 - Команда выполнена успешно."})
        c.expect_run(["io", *link, "01", "Настройки", "Запись", "12", "34"], 1,
                     out=["(Настройки / Запись), data 02 12 34", "NACK2"])
        c.expect_run(["io", *link, "01", "Настройки", "Запись", "12"], 2,
                     err=["\"02 Запись\" takes 2 parameter byte(s), not 1"])
        c.expect_json(["io", *link, "--timeout", "300", "01", "40"], 5,
                      {"result": 255, "outcome": "no-answer"})
        c.expect_run(["--lang", "en", "io", *link, "01", "10"], 0, out=["data      12 34"])
        # A UTF-16 export through standard output and back in through standard
        # input, byte for byte: no line end is changed, no 1A byte ends it.
        code, exported, _ = c.run_bytes("catalogue", "export", "--utf16", "-")
        c.expect(code == 0 and exported.startswith(b"\xff\xfe"), "a UTF-16 export", exported[:40])
        text = exported.decode("utf-16")
        c.expect("\r\n[HKEY_LOCAL_MACHINE\\Software\\Zorvan\\Commands\\10]\r\n\"Name\"=\"Версия\""
                 in text and "\r\r" not in text, "the export's lines", repr(text[:300]))
        code, stdout, _ = c.run_bytes("catalogue", "import", "-", stdin=exported)
        c.expect(code == 0 and b"6 unchanged" in stdout, "the export imported again", stdout)
        run_case(c, link)
    finally:
        c.remove_store()


def windows_path(path):
    """The Linux path as Wine's drive Z: shows it."""
    return "Z:" + path.replace("/", "\\")


def run_case(c, link):
    """A sequence file with a Russian name, its steps by catalogue names and
    its JUnit report; and one refused with its line."""
    folder = tempfile.mkdtemp(prefix="zorvan-run-")
    try:
        good = os.path.join(folder, "проверка.toml")
        with open(good, "w", encoding="utf-8") as f:
            f.write('[[step]]\ncommand = "Версия"\nexpect.data = "12 34"\n\n'
                    '[[step]]\ncommand = "Настройки"\nfunction = "Запись"\nparams = "12 34"\n'
                    'expect.result = "NACK2"\nrepeat = 2\n')
        report = os.path.join(folder, "report.xml")
        c.expect_run(["run", *link, "--junit", windows_path(report), windows_path(good)], 0,
                     out=["PASS  step 2 (2 of 2)", "3 exchange(s), 3 passed, 0 failed"])
        with open(report, encoding="utf-8") as f:
            xml = f.read()
        c.expect('tests="2" failures="0"' in xml and "проверка.toml" in xml, "the JUnit report", xml)
        bad = os.path.join(folder, "bad.toml")
        with open(bad, "w", encoding="utf-8") as f:
            f.write('[[step]]\ncommand = "Версия"\nrepeat = -1\n')
        c.expect_run(["--lang", "en", "run", *link, windows_path(bad)], 2,
                     err=["bad.toml:3: repeat: a whole number from 1"])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def network_case(c):
    if not os.path.exists(os.path.join(c.args.state, "network")):
        print("no network readers: readers.sh needs root")
        return SKIPPED
    for proto, port in [("--tcp", c.args.tcp), ("--udp", c.args.udp)]:
        link = [proto, f"{c.args.reader}:{port}", "--check", "sum"]
        c.expect_json(["io", *link, "01", "10"], 0, {"result": 0, "data": "12 34"})
        c.expect_json(["io", *link, "01", "20"], 1, {"result": 2, "outcome": "status"})
    return 0


CASES = {"help": help_case, "errors": errors_case, "console": console_case,
         "serial": serial_case, "network": network_case}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--com", type=int, required=True)
    parser.add_argument("--state", default="")
    parser.add_argument("--reader", default="")
    parser.add_argument("--tcp", default="")
    parser.add_argument("--udp", default="")
    parser.add_argument("--catalogue", default="")
    args = parser.parse_args()
    checks = Checks(args)
    status = CASES[args.case](checks) or 0
    if checks.failures:
        print(f"{checks.failures} check(s) failed", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
