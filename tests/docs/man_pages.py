#!/usr/bin/env python3
"""Checks the manual pages against what they describe, as it is when the
test runs, so that an option or subcommand added to a program without its
page fails here:

- a program's page (PAGE=PROGRAM) names every subcommand its --help lists,
  and theirs, and every option any of those helps lists, and has the
  sections a page of ours has;
- the library's page (--library PAGE=HEADER) names every function, record,
  result code and constant the C header declares, and says how threads may
  use it.

usage: man_pages.py [--program PAGE=PROGRAM]... [--library PAGE=HEADER]
"""
import argparse
import os
import re
import subprocess
import sys

PROGRAM_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXIT STATUS",
                    "EXAMPLES", "SEE ALSO"]
LIBRARY_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "THREADS", "ENVIRONMENT",
                    "FILES", "EXAMPLES", "SEE ALSO"]
OPTION = re.compile(r"(?<![\w-])(--[a-zA-Z][\w-]*|-[a-zA-Z])\b")


def page_text(path):
    """The page's words as a reader sees them: escapes and fonts undone."""
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"\\f[BIRP]|\\&", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\")


def sections(text):
    return {m.group(1).strip('"') for m in re.finditer(r"^\.SH (.*)$", text, re.MULTILINE)}


def help_of(program, words):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    done = subprocess.run([program, *words, "--help"], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{program} {' '.join(words)} --help failed: {done.stderr}")
    return done.stdout


def listed_subcommands(text):
    block = re.search(r"^Subcommands:\n(.*?)(?:\n\n|\Z)", text, re.MULTILINE | re.DOTALL)
    return re.findall(r"^  (\w[\w-]*)\s", block.group(1), re.MULTILINE) if block else []


def listed_options(text):
    """Every option named at the start of a line of the help's lists."""
    found = set()
    for line in text.splitlines():
        head = re.match(r"^\s+(-[^\s]*(?:\s+[A-Z][\w.,<>:-]*)?)", line)
        if head:
            found.update(OPTION.findall(head.group(1)))
    return found


def program_faults(page, program):
    name = os.path.basename(page).rsplit(".", 1)[0]
    text = page_text(page)
    faults = [f"no section {s}" for s in PROGRAM_SECTIONS if s not in sections(text)]
    pending, seen = [[]], []
    while pending:
        words = pending.pop(0)
        shown = help_of(program, words)
        if words:
            seen.append(words)
            if f"{name} {' '.join(words)}" not in text:
                faults.append(f"the subcommand {' '.join(words)} is missing")
        for option in sorted(listed_options(shown)):
            if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", text):
                faults.append(f"{' '.join([name, *words])} {option} is missing")
        pending += [words + [sub] for sub in listed_subcommands(shown)]
    return faults, f"{len(seen)} subcommands"


def library_faults(page, header):
    text = page_text(page)
    declared = open(header, encoding="utf-8").read()
    names = set(re.findall(r"^Z_EXPORT\([^)]*\)\s*(Z_\w+)", declared, re.MULTILINE))
    names |= set(re.findall(r"typedef struct (\w+)", declared))
    for block in re.findall(r"\benum\s*\{(.*?)\}", declared, re.DOTALL):
        names |= set(re.findall(r"^\s*(\w+)\s*=", re.sub(r"/\*.*?\*/", "", block, flags=re.DOTALL),
                                re.MULTILINE))
    names |= {"Z_STATUS_MARK", "Z_MAX_ANSWER_DATA"}
    faults = [f"no section {s}" for s in LIBRARY_SECTIONS if s not in sections(text)]
    faults += [f"{n} is missing" for n in sorted(names)
               if not re.search(rf"(?<!\w){re.escape(n)}(?!\w)", text)]
    return faults, f"{len(names)} names"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", default=[])
    ap.add_argument("--library", action="append", default=[])
    args = ap.parse_args()
    failed = False
    for kind, pairs, check in (("program", args.program, program_faults),
                               ("library", args.library, library_faults)):
        for pair in pairs:
            page, subject = pair.split("=", 1)
            faults, counted = check(page, subject)
            for fault in faults:
                print(f"{os.path.basename(page)}: {fault}")
            print(f"{os.path.basename(page)}: {counted}, {len(faults)} faults")
            failed = failed or bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
