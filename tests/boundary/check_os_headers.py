#!/usr/bin/env python3
"""Checks that nothing outside the OS layer includes an OS header.

The OS layer is every folder named posix or win32 under devlink/, terminal/,
tools/ and monitor/. Everywhere else a file may include the C and C++ standard
headers, Qt's (but not its classes that stand for one OS's services), the
libraries of the command line (CLI11, nlohmann-json), the TOML reader of the
sequence files (toml11) and the project's own
headers, nothing else: a header of the system (unistd.h, windows.h, sys/...,
arpa/...) fails the check however it is written, <unistd.h> or "unistd.h"
(a quoted name that is no file of the project is looked for as the compiler
would: in the system). An include through a macro cannot be checked and
fails too. Includes inside comments do not count.

The simulator (tools/zorvan-sim) is a Linux program throughout, built for
Linux only, and is not checked. The built objects are checked by
check_os_calls.py.
"""
import pathlib
import re
import sys

OS_FOLDERS = {"posix", "win32"}
CHECKED = ("devlink", "terminal", "tools", "monitor")
NOT_CHECKED = ("tools/zorvan-sim",)
# Every suffix a file pulled in by #include may have, not only the usual.
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inc", ".inl", ".ipp",
                   ".tcc", ".def"}

C_HEADERS = {
    "assert.h", "complex.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h",
    "iso646.h", "limits.h", "locale.h", "math.h", "setjmp.h", "signal.h", "stdalign.h",
    "stdarg.h", "stdatomic.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h",
    "stdlib.h", "stdnoreturn.h", "string.h", "tgmath.h", "threads.h", "time.h",
    "uchar.h", "wchar.h", "wctype.h",
}
# signal.h and time.h are ISO C but carry the POSIX extensions; the C++
# forms <csignal> and <ctime> are what portable code includes.
C_HEADERS -= {"signal.h", "time.h"}

CXX_HEADERS = {
    "algorithm", "any", "array", "atomic", "bit", "bitset", "cassert", "cctype",
    "cerrno", "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale",
    "cmath", "compare", "concepts", "condition_variable", "csignal", "cstdarg",
    "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cwchar",
    "cwctype", "deque", "exception", "filesystem", "format", "fstream", "functional",
    "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator",
    "limits", "list", "locale", "map", "memory", "mutex", "new", "numeric",
    "optional", "ostream", "queue", "random", "ranges", "ratio", "regex", "set",
    "shared_mutex", "source_location", "span", "sstream", "stack", "stdexcept",
    "string", "string_view", "system_error", "thread", "tuple", "type_traits",
    "typeinfo", "unordered_map", "unordered_set", "utility", "variant", "vector",
}

LIBRARY_HEADERS = {"CLI/CLI.hpp", "nlohmann/json.hpp", "toml.hpp"}
# Qt's classes that are one OS's services, or another process's.
QT_OS_CLASSES = re.compile(
    r"QWinEventNotifier|QSocketNotifier|QProcess|QLocalSocket|QLocalServer|QSharedMemory|"
    r"QSystemSemaphore|QNativeIpcKey|QWindowsWindowFunctions|QX11Info|QtPlatformHeaders/.*|"
    r"qpa/.*|QtGui/qpa/.*")

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*(?:<([^>\n]+)>|"([^"\n]+)"|(\S.*))', re.MULTILINE)
# Comments, and the string and character literals in which a comment's
# opening would be no comment.
COMMENT_OR_LITERAL = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                                re.DOTALL)


def without_comments(text):
    """The text with its comments blanked (their line breaks kept)."""
    def blank(match):
        token = match.group(0)
        if token.startswith("/"):
            return "\n" * token.count("\n") or " "
        return token
    return COMMENT_OR_LITERAL.sub(blank, text)


def allowed(header):
    if QT_OS_CLASSES.fullmatch(header):
        return False
    return (header in C_HEADERS or header in CXX_HEADERS or header in LIBRARY_HEADERS
            or re.fullmatch(r"Q\w+", header))


def project_header(name, path, root):
    """Whether a quoted include names a file of the project, beside the
    including file or anywhere below the checked folders."""
    if (path.parent / name).is_file():
        return True
    return any(p.as_posix().endswith("/" + name) for top in CHECKED
               for p in (root / top).rglob(pathlib.PurePath(name).name))


def in_os_layer(path, root):
    return any(part in OS_FOLDERS for part in path.relative_to(root).parts[:-1])


def not_checked(path, root):
    relative = path.relative_to(root).as_posix()
    return any(relative.startswith(folder + "/") for folder in NOT_CHECKED)


def faults_of(path, root):
    faults = []
    where = path.relative_to(root)
    for system, quoted, other in INCLUDE.findall(without_comments(path.read_text(encoding="utf-8"))):
        if other:
            faults.append(f"{where}: #include {other.strip()} cannot be checked: name the header")
        elif system and not allowed(system):
            faults.append(f"{where}: #include <{system}> belongs in the OS layer")
        elif quoted and not project_header(quoted, path, root) and not allowed(quoted):
            faults.append(f'{where}: #include "{quoted}" is a system header: it belongs in the OS layer')
    return faults


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]
    faults = []
    checked = 0
    for top in CHECKED:
        for path in sorted((root / top).rglob("*")):
            if (path.suffix not in SOURCE_SUFFIXES or not path.is_file() or in_os_layer(path, root)
                    or not_checked(path, root)):
                continue
            checked += 1
            faults += faults_of(path, root)
    if checked == 0:
        print("no sources found under", root)
        return 1
    for fault in faults:
        print(fault)
    print(f"{checked} files outside the OS layer, {len(faults)} OS headers among them")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
