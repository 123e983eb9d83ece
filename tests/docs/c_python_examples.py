#!/usr/bin/env python3
"""Runs the C and Python examples of the README and of docs/ against a built
Ostrel232: every block fenced as c or python.

The Python examples run in a folder of their own, with the module and the
library under test named in the environment as the README says.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys

def documents(source: pathlib.Path) -> list[pathlib.Path]:
    return [source / "README.md", *sorted((source / "docs").rglob("*.md"))]


def blocks(text: str, language: str) -> list[str]:
    return re.findall(rf"^```{language}\n(.*?)^```", text, re.MULTILINE | re.DOTALL)


def environment(library: str) -> dict[str, str]:
    env = dict(os.environ)
    # A library built with AddressSanitizer needs its runtime loaded first.
    linked = subprocess.run(["ldd", library], capture_output=True, text=True).stdout
    asan = re.search(r"(\S*libasan\.so\S*) => (\S+)", linked)
    if asan:
        env["LD_PRELOAD"] = asan.group(2)
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    return env


def run(cmd: list[str], env: dict[str, str], cwd: pathlib.Path | None = None) -> str:
    done = subprocess.run(cmd, capture_output=True, text=True, env=env, cwd=cwd)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def main() -> None:
    ap = argparse.ArgumentParser()
    for name in ("source", "library", "include", "python_module", "cc", "workdir"):
        ap.add_argument(f"--{name.replace('_', '-')}", dest=name, required=True)
    args = ap.parse_args()
    texts = [path.read_text(encoding="utf-8") for path in documents(pathlib.Path(args.source))]
    work = pathlib.Path(args.workdir)
    work.mkdir(parents=True, exist_ok=True)
    env = environment(args.library)

    c_examples = [code for text in texts for code in blocks(text, "c")]
    py_examples = [code for text in texts for code in blocks(text, "python")]
    if not c_examples or not py_examples:
        sys.exit("the documents have lost their C or Python examples")

    for i, code in enumerate(c_examples):
        source = work / f"example{i}.c"
        source.write_text(code)
        exe = work / f"example{i}"
        libdir = str(pathlib.Path(args.library).parent)
        run([args.cc, "-std=c11", "-Wall", "-Werror", f"-I{args.include}", str(source),
             f"-L{libdir}", "-lOstrel232", f"-Wl,-rpath,{libdir}", "-o", str(exe)], env)
        print(run([str(exe)], env), end="")

    py_env = dict(env, PYTHONPATH=args.python_module, OSTREL232_LIBRARY=args.library)
    for i, code in enumerate(py_examples):
        script = work / f"example{i}.py"
        script.write_text(code)
        print(run([sys.executable, str(script)], py_env, cwd=work), end="")


if __name__ == "__main__":
    main()
