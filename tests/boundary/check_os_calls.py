#!/usr/bin/env python3
"""Checks the built objects of the OS-free parts (the protocol, the date
patterns, the library state and exchanges, the terminal's data and windows):
none of their undefined symbols may be a call into the OS or the C library's
I/O. What the include check (check_os_headers.py) cannot see, this sees: a
declaration written by hand, a header that brings an OS call in through
another, an inline function of the system's headers.

A C symbol must be one of a short list of the C library's pure functions
(memory, strings, characters, formatting into memory, rounding) and of the C++
runtime's; a C++ symbol must not be the standard library's files, streams on
files or consoles, processes or random devices, nor Qt's classes of one OS's
services. The C face's Z_ functions are what the windows call. Objects of
the OS layer (a posix or win32 folder) are skipped.

usage: check_os_calls.py --nm NM [--leading-underscore] OBJECT...
"""
import argparse
import pathlib
import re
import subprocess
import sys

C_ALLOWED = re.compile(
    r"mem(cpy|move|set|cmp|chr)|str(len|nlen|cmp|ncmp|chr|rchr|str|cpy|ncpy|cat|ncat|spn|cspn|pbrk|"
    r"tol|toul|toll|toull|tod|tof|error)|"
    r"is(alpha|alnum|digit|xdigit|space|upper|lower|print|punct|cntrl|graph)|to(upper|lower)|"
    r"(v?s|__isoc99_s|__isoc23_s|__mingw_vs|__mingw_s)n?(printf|scanf)|"
    r"l?l?round|ceil|floor|"
    r"malloc|calloc|realloc|free|aligned_alloc|posix_memalign|abort|atexit|qsort|bsearch|abs|labs|llabs|"
    r"__assert_fail|_assert|__errno_location|_errno|__stack_chk_fail|__stack_chk_guard|"
    r"__cxa_\w+|_Unwind_\w+|__gxx_personality_\w+|__dso_handle|__dynamic_cast|__tls_get_addr|"
    r"_GLOBAL_OFFSET_TABLE_|__libc_single_threaded|__chkstk_ms|_alloca|__udivdi3|__umoddi3|"
    r"__divdi3|__moddi3|__divmoddi4|__udivmoddi4|"
    r"pthread_(mutex|cond|once|rwlock)_?\w*|"
    r"(__asan|__ubsan|__tsan|__msan|__sanitizer|__sancov|__lsan)\w*|"
    r"Z_\w+|qt_version_tag")
CXX_FORBIDDEN = re.compile(
    r"std::(__cxx11::)?(filesystem::|basic_(i|o)?fstream|basic_filebuf|__basic_file|"
    r"(w?cout|w?cin|w?cerr|w?clog)\b|random_device|system\b|getenv\b)|"
    r"\bQ(WinEventNotifier|SocketNotifier|Process|LocalSocket|LocalServer|SharedMemory|"
    r"SystemSemaphore|NativeIpcKey)\b")


def undefined(nm, obj):
    done = subprocess.run([nm, "-u", obj], capture_output=True, text=True, check=True)
    return [line.split()[-1] for line in done.stdout.splitlines() if line.strip()]


def demangled(symbols):
    if not symbols:
        return []
    done = subprocess.run(["c++filt"], input="\n".join(symbols), capture_output=True, text=True,
                          check=True)
    return done.stdout.splitlines()


def plain(symbol, leading_underscore):
    """The C or C++ name of a symbol: without the import prefix of a DLL's
    function, the stdcall size and the underscore 32-bit Windows puts first."""
    symbol = re.sub(r"^__imp_", "", symbol)
    if leading_underscore and symbol.startswith("_"):
        symbol = symbol[1:]
    return re.sub(r"@\d+$", "", symbol)


def in_os_layer(path):
    return any(part in ("posix", "win32") for part in pathlib.PurePath(path).parts)


def faults_of(nm, obj, leading_underscore):
    names = [plain(s, leading_underscore) for s in undefined(nm, obj)]
    c_names = [n for n in names if not n.startswith("_Z")]
    cxx_names = demangled([n for n in names if n.startswith("_Z")])
    faults = [n for n in c_names if not C_ALLOWED.fullmatch(n)]
    faults += [n for n in cxx_names if CXX_FORBIDDEN.search(n)]
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nm", required=True)
    ap.add_argument("--leading-underscore", action="store_true")
    ap.add_argument("objects", nargs="+")
    args = ap.parse_args()
    checked, faults = 0, []
    # CMake hands each target's objects over as one list joined by ";".
    for obj in (o for arg in args.objects for o in arg.split(";") if o):
        if in_os_layer(obj):
            continue
        checked += 1
        faults += [f"{obj}: {name}" for name in faults_of(args.nm, obj, args.leading_underscore)]
    for fault in faults:
        print(fault)
    print(f"{checked} objects outside the OS layer, {len(faults)} calls into the OS among them")
    return 1 if faults or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
