#!/usr/bin/env python3
"""The include check against a small tree of its own: each way an OS header
can come in outside the OS layer is caught, and what is no include (a
comment, a string) or is allowed passes."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_os_headers.py")

# (file, text, caught)
CASES = [
    ("devlink/src/protocol/a.cpp", "#include <unistd.h>\n", True),
    ("devlink/src/protocol/b.cpp", '#include "unistd.h"\n', True),
    ("terminal/core/c.cpp", '#include "windows.h"\n', True),
    ("terminal/core/d.cpp", "#define OS_HEADER <sys/ioctl.h>\n#include OS_HEADER\n", True),
    ("tools/zorvan/e.cpp", "#include <termios.h>\n", True),
    ("terminal/widgets/f.cpp", "#include <QWinEventNotifier>\n", True),
    ("terminal/widgets/g.cpp", "#include <QSocketNotifier>\n", True),
    ("devlink/src/link/h.inc", "#include <sys/socket.h>\n", True),
    ("devlink/src/link/i.cpp", "  #  include   <fcntl.h>\n", True),
    # What passes: comments, strings, the standard, Qt, the project's own.
    ("devlink/src/link/j.cpp", "// #include <unistd.h>\n/* #include <windows.h>\n */\nint x;\n", False),
    ("devlink/src/link/j2.cpp", "/* Not here:\n#include <unistd.h>\n*/\nint x;\n", False),
    ("devlink/src/link/k.cpp", 'const char* s = "/* not a comment"; // #include <unistd.h>\n', False),
    ("devlink/src/link/l.cpp", '#include <vector>\n#include "own.h"\n#include "sub/deep.h"\n', False),
    ("terminal/widgets/m.cpp", "#include <QWidget>\n#include <QFile>\n", False),
    ("tools/zorvan/n.cpp", "#include <CLI/CLI.hpp>\n", False),
    ("devlink/src/os/posix/o.cpp", "#include <unistd.h>\n", False),
    ("tools/zorvan-sim/p.cpp", "#include <termios.h>\n", False),
]
OWN = ["devlink/src/link/own.h", "devlink/src/protocol/sub/deep.h"]


def run(root):
    done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)
    return done.returncode, done.stdout


def main():
    failures = []
    for file, text, caught in CASES:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for own in OWN:
                (root / own).parent.mkdir(parents=True, exist_ok=True)
                (root / own).write_text("#pragma once\n")
            (root / file).parent.mkdir(parents=True, exist_ok=True)
            (root / file).write_text(text)
            status, output = run(root)
            if (status != 0) != caught or (caught and file not in output):
                failures.append(f"{file}: {'not caught' if caught else 'caught'}: {text!r}\n{output}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES)} cases, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
