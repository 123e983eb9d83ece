#!/usr/bin/env python3
"""Writes a program's manual page from its own --help texts and a few
sections written by hand:

  help_to_man.py PROGRAM NAME VERSION SECTIONS OUT

NAME and DESCRIPTION come from PROGRAM --help (whose first line is "name:
what it does"); every subcommand it lists, and theirs, gets a section of its
own help (COMMANDS), so that every subcommand and option the program takes
is in the page as the program says it. A closing paragraph of the help that
starts with "Exit status:" becomes the section EXIT STATUS. SECTIONS is
troff of the sections the help does not hold (ENVIRONMENT, FILES,
EXAMPLES, SEE ALSO), put at the end.
"""
import os
import re
import subprocess
import sys


def help_of(program, words):
    env = dict(os.environ, LC_ALL="C.UTF-8", COLUMNS="80")
    done = subprocess.run([program, *words, "--help"], capture_output=True, text=True, env=env)
    if done.returncode != 0 or not done.stdout.strip():
        sys.exit(f"{program} {' '.join(words)} --help failed ({done.returncode}): {done.stderr}")
    return done.stdout


def subcommands(text):
    """The names a help's "Subcommands:" list holds."""
    block = re.search(r"^Subcommands:\n(.*?)(?:\n\n|\Z)", text, re.MULTILINE | re.DOTALL)
    return re.findall(r"^  (\w[\w-]*)\s", block.group(1), re.MULTILINE) if block else []


def without_footer(text, footer):
    """A subcommand's help without the footer it repeats from the top."""
    return text[: -len(footer)].rstrip() + "\n" if footer and text.endswith(footer) else text


def literal(text):
    """Text that troff shows as it stands."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"(?m)^([.'])", r"\\&\1", text)


def block(text):
    return ".nf\n" + literal(text.rstrip("\n")) + "\n.fi\n"


def main():
    program, name, version, sections_file, out = sys.argv[1:6]
    top = help_of(program, [])
    first, _, rest = top.partition("\n")
    summary = first.split(":", 1)[1].strip() if ":" in first else name
    exit_status = ""
    found = re.search(r"(?ms)^Exit status:\n(.*)\Z", rest)
    if found:
        exit_status, rest = found.group(1), rest[: found.start()]
    # What every subcommand's help repeats: the top help's closing paragraphs.
    footer = top[top.index("\n\n", top.index("Subcommands:")) + 1:] if "Subcommands:" in top else ""

    page = [f'.TH {name.upper()} 1 "" "Zorvan {version}" "User Commands"\n',
            ".SH NAME\n", f"{name} \\- {literal(summary)}\n",
            ".SH SYNOPSIS\n", f".B {name}\n", ".RI [ options ]\n"]
    if subcommands(top):
        page.append(".I command\n.RI [ options ]\n.RI [ arguments ]\n")
    page += [".SH DESCRIPTION\n", block(rest.strip("\n"))]
    pending = [[word] for word in subcommands(top)]
    if pending:
        page.append(".SH COMMANDS\n")
    while pending:
        words = pending.pop(0)
        text = without_footer(help_of(program, words), footer)
        page += [f'.SS "{name} {" ".join(words)}"\n', block(text)]
        pending[0:0] = [words + [sub] for sub in subcommands(text)]
    if exit_status:
        page += [".SH EXIT STATUS\n", block(exit_status)]
    with open(sections_file, encoding="utf-8") as f:
        page.append(f.read())
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(page))


if __name__ == "__main__":
    main()
