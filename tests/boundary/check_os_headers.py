#!/usr/bin/env python3
"""Checks that nothing outside the OS layer includes an OS header.

The OS layer is every folder named posix or win32 under devlink/ and
terminal/. Everywhere else a file may include the C and C++ standard
headers, Qt's, and the project's own ("..."), nothing else: a header of the
system (unistd.h, windows.h, sys/..., arpa/...) there fails the check.
"""
import pathlib
import re
import sys

OS_FOLDERS = {"posix", "win32"}
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cpp"}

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

INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.MULTILINE)


def allowed(header):
    return header in C_HEADERS or header in CXX_HEADERS or re.fullmatch(r"Q\w+", header)


def in_os_layer(path, root):
    return any(part in OS_FOLDERS for part in path.relative_to(root).parts[:-1])


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2]
    faults = []
    checked = 0
    for top in ("devlink", "terminal"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or in_os_layer(path, root):
                continue
            checked += 1
            text = path.read_text(encoding="utf-8")
            for header in INCLUDE.findall(text):
                if not allowed(header):
                    faults.append(f"{path.relative_to(root)}: #include <{header}> belongs in the OS layer")
    if checked == 0:
        print("no sources found under", root)
        return 1
    for fault in faults:
        print(fault)
    print(f"{checked} files outside the OS layer, {len(faults)} OS headers among them")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
