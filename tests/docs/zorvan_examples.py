#!/usr/bin/env python3
"""Runs every line of the zorvan examples of the README and of docs/ (each
block after the marker below), and zorvan run on every sequence file they
show (each toml block), as a newcomer pastes them into the shell of
scripts/run --shell: against a simulated reader on COM1
answering at 01 and 07, with the sample catalogue, in a folder of its own.
Each line must end with exit status 0.

usage: zorvan_examples.py BIN_DIR SOURCE_DIR WORKDIR
"""
import os
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from simulator_process import SimulatorProcess  # noqa: E402

MARKER = "<!-- zorvan examples:"


def examples(text):
    lines = []
    for part in text.split(MARKER)[1:]:
        block = part.split("```sh\n", 1)[1].split("```", 1)[0]
        lines += [line for line in block.splitlines() if line.strip()]
    return lines


def sequence_files(text):
    """The sequence files the docs show, each ```toml block."""
    return [part.split("```", 1)[0] for part in text.split("```toml\n")[1:]]


def main():
    bin_dir, source, work = (pathlib.Path(a) for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    (work / "ports").mkdir(parents=True)
    (work / "locks").mkdir()
    shutil.copy(source / "tools/sample-store/HKEY_LOCAL_MACHINE.reg", work / "machine.reg")
    # The sample sequence files, where scripts/run --shell finds them.
    shutil.copytree(source / "tools/sample-sequences", work / "tools/sample-sequences")
    env = dict(os.environ, ZORVAN_PORTS_DIR=str(work / "ports"),
               ZORVAN_LOCK_DIR=str(work / "locks"),
               ZORVAN_MACHINE_STORE=str(work / "machine.reg"),
               ZORVAN_USER_STORE=str(work / "user.reg"),
               PATH=f"{bin_dir}:{os.environ['PATH']}", LC_ALL="C.UTF-8")
    failed = 0
    with SimulatorProcess([str(bin_dir / "zorvan-sim"), "--quiet", "--com", "1", "--address",
                           "01,07", "--scenario", str(source / "tools/zorvan-sim/scenario.example")],
                          env=env):
        documents = [source / "README.md", *sorted((source / "docs").rglob("*.md"))]
        texts = [path.read_text(encoding="utf-8") for path in documents]
        lines = [line for text in texts for line in examples(text)]
        assert lines, "no zorvan examples in the README or docs/"
        # Every sequence file shown passes against the same reader.
        for number, sequence in enumerate(f for text in texts for f in sequence_files(text)):
            name = f"docs-sequence-{number + 1}.toml"
            (work / name).write_text(sequence, encoding="utf-8")
            lines.append(f"zorvan run {name}")
        for line in lines:
            done = subprocess.run(["bash", "-c", line], cwd=work, env=env,
                                  capture_output=True, text=True, timeout=120)
            print(f"$ {line}\n{done.stdout}{done.stderr}")
            if done.returncode != 0:
                print(f"FAILED with exit status {done.returncode}")
                failed += 1
        scan = subprocess.run(["zorvan", "--json", "scan", "--to", "08", "--timeout", "200", "10"],
                              cwd=work, env=env, capture_output=True, text=True)
        if '"address":"01"' not in scan.stdout or '"address":"07"' not in scan.stdout:
            print("the scan did not find 01 and 07:", scan.stdout)
            failed += 1
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
