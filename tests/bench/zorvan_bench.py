#!/usr/bin/env python3
"""The command-line tool's own figures, for the benchmark report.

usage: zorvan_bench.py BIN_DIR OUT.json CLIENT_CPU READER_CPU

- scan: 252 addresses on a silent bus (a simulated line where nothing
  answers) cost 252 answer timeouts and nothing more; measured for two
  timeouts, with the time beyond the timeouts per address.
- soak: the exchange rate of "zorvan repeat" against the simulated reader on
  a pseudo-terminal, to be set beside the minimal client's exchange time.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ADDRESSES = 252


def start_reader(bin_dir, cpu, folder, args):
    reader = subprocess.Popen(
        ["taskset", "-c", cpu, str(bin_dir / "zorvan-sim"), "--quiet", "--com", "9",
         "--link-dir", str(folder / "ports")] + args,
        stdout=subprocess.PIPE, text=True)
    for line in reader.stdout:
        if line.startswith("ready"):
            return reader
    raise RuntimeError("the simulator did not start")


def zorvan(bin_dir, cpu, args):
    started = time.monotonic()
    done = subprocess.run(["taskset", "-c", cpu, str(bin_dir / "zorvan"), "--json"] + args,
                          capture_output=True, text=True)
    return time.monotonic() - started, json.loads(done.stdout)


def main():
    bin_dir, out, client_cpu, reader_cpu = (pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3],
                                            sys.argv[4])
    with tempfile.TemporaryDirectory(prefix="zorvan-bench-") as tmp:
        folder = pathlib.Path(tmp)
        (folder / "ports").mkdir()
        (folder / "locks").mkdir()
        os.environ.update(ZORVAN_PORTS_DIR=str(folder / "ports"),
                          ZORVAN_LOCK_DIR=str(folder / "locks"),
                          ZORVAN_MACHINE_STORE=str(folder / "machine.reg"),
                          ZORVAN_USER_STORE=str(folder / "user.reg"))
        figures = {"scan": [], "soak": {}}

        silent = start_reader(bin_dir, reader_cpu, folder, ["--fault", "silence"])
        try:
            for timeout in (10, 40):
                wall, report = zorvan(bin_dir, client_cpu,
                                      ["scan", "--com", "9", "--timeout", str(timeout), "10"])
                assert report["probed"] == ADDRESSES and not report["answered"], report
                figures["scan"].append({"timeout_ms": timeout, "seconds": report["seconds"],
                                        "process_seconds": wall})
        finally:
            silent.terminate()
            silent.wait()

        answering = start_reader(bin_dir, reader_cpu, folder, [])
        try:
            count = 20000
            wall, report = zorvan(bin_dir, client_cpu,
                                  ["repeat", "--com", "9", "--count", str(count), "--raw", "01",
                                   "10"])
            assert report["exchanges"] == count, report
            figures["soak"] = {"exchanges": count, "seconds": report["seconds"],
                               "per_second": report["per_second"],
                               "median_ms": report["time_ms"]["median"],
                               "p99_ms": report["time_ms"]["p99"]}
        finally:
            answering.terminate()
            answering.wait()
    pathlib.Path(out).write_text(json.dumps(figures, indent=1))


if __name__ == "__main__":
    main()
