#!/usr/bin/env python3
"""zorvan's bash completion, as bash-completion loads it, against the built
tool: what a Tab offers after each beginning of a command line.

usage: completion_test.py COMPLETION_FILE BIN_DIR
"""
import os
import subprocess
import sys

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# The words typed (the last one being completed), what must be offered and
# whether all else offered must be subcommands the tool takes (no words of
# the help's descriptions).
CASES = [
    (["zorvan", ""], {"io", "scan", "repeat", "run", "catalogue", "settings"}, "subcommands"),
    (["zorvan", "--json", "sc"], {"scan"}),
    (["zorvan", "-"], {"--json", "-j", "--version", "--lang"}),
    (["zorvan", "--lang", ""], {"ru", "en"}),
    (["zorvan", "repeat", "--i"], {"--interval"}),
    (["zorvan", "repeat", "-"], {"--count", "--for", "--log", "--json-lines", "--device", "-n"}),
    (["zorvan", "io", "--check", "c"], {"crc16"}),
    (["zorvan", "scan", "--fr"], {"--from"}),
    (["zorvan", "run", "--j"], {"--junit"}),
    (["zorvan", "catalogue", ""], {"list", "export", "import"}, "subcommands"),
    (["zorvan", "catalogue", "import", "--"], {"--replace", "--dry-run"}),
]


def offered(completion, words):
    line = " ".join(words)
    script = (f"source {BASH_COMPLETION}; source {completion}; "
              f"COMP_WORDS=({' '.join(repr(w) for w in words)}); COMP_CWORD={len(words) - 1}; "
              f"COMP_LINE={line!r}; COMP_POINT={len(line)}; _zorvan; "
              "printf '%s\\n' \"${COMPREPLY[@]}\"")
    done = subprocess.run(["bash", "-c", script], capture_output=True, text=True, timeout=30)
    return set(done.stdout.split()), done.stderr


def takes(words):
    """Whether the tool takes words as a subcommand (its help then works)."""
    return subprocess.run([*words, "--help"], capture_output=True).returncode == 0


def main():
    completion, bin_dir = sys.argv[1], sys.argv[2]
    if not os.path.exists(BASH_COMPLETION):
        print(f"{BASH_COMPLETION} is missing: install bash-completion (scripts/setup)")
        return 1
    os.environ["PATH"] = f"{bin_dir}:{os.environ['PATH']}"
    failed = 0
    for words, wanted, *exactly in CASES:
        got, err = offered(completion, words)
        missing = wanted - got
        extra = {w for w in got - wanted if exactly and not takes(words[:-1] + [w])}
        status = "ok" if not missing and not extra else f"MISSING {sorted(missing)} EXTRA {sorted(extra)}"
        print(f"{' '.join(words)!r}: {sorted(got)[:12]} {status} {err.strip()}")
        failed += bool(missing or extra)
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
