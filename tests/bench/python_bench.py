#!/usr/bin/env python3
"""The Python module's io() beside a C loop of Z_IO, exchange for exchange.

usage: python_bench.py BIN_DIR LIBRARY MODULE_DIR OUT.json CLIENT_CPU READER_CPU [ROUNDS]

Both run on the client CPU against one simulated reader on a pseudo-terminal
(on the reader CPU), in turns: each round the C loop (z_io_loop, a process
of its own waiting for its count) makes its exchanges, then Python as
many. The report takes the ratio within each round and gives the median;
beside it the CPU time each uses per exchange, which the machine's other
load touches less than the exchange's time.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

COM = 9
PER_ROUND = 400


def main():
    bin_dir, library, module_dir, out = (pathlib.Path(a) for a in sys.argv[1:5])
    client_cpu, reader_cpu = sys.argv[5], sys.argv[6]
    rounds = int(sys.argv[7]) if len(sys.argv) > 7 else 30
    os.sched_setaffinity(0, {int(client_cpu)})
    with tempfile.TemporaryDirectory(prefix="zorvan-python-bench-") as tmp:
        os.environ.update(ZORVAN_PORTS_DIR=tmp, ZORVAN_LOCK_DIR=tmp,
                          OSTREL232_LIBRARY=str(library))
        scenario = pathlib.Path(tmp) / "scenario"
        scenario.write_text("10 data 12 34\n")
        reader = subprocess.Popen(
            ["taskset", "-c", reader_cpu, str(bin_dir / "zorvan-sim"), "--quiet", "--com",
             str(COM), "--link-dir", tmp, "--scenario", str(scenario)], stdout=subprocess.PIPE,
            text=True)
        for line in reader.stdout:
            if line.startswith("ready"):
                break
        loop = subprocess.Popen(["taskset", "-c", client_cpu, str(bin_dir / "z_io_loop"),
                                 str(COM)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                text=True)
        sys.path.insert(0, str(module_dir))
        import ostrel232  # noqa: E402 - after the library is named
        ostrel232.set_port_params(ostrel232.TPortParams(
            ComPort=COM, BaudRate=115200, WaitPortTimeout=1000, ReadTotalTimeout=400,
            ReadNextByteTimeout=100))
        try:
            c_us, python_us, c_cpu_us, python_cpu_us = [], [], [], []
            for r in range(rounds + 1):
                loop.stdin.write(f"{PER_ROUND}\n")
                loop.stdin.flush()
                per, cpu, ok = loop.stdout.readline().split()
                assert int(ok) == PER_ROUND, f"the C loop had {ok} of {PER_ROUND} succeed"
                started, used = time.perf_counter(), time.process_time()
                for _ in range(PER_ROUND):
                    ostrel232.io(0x01, 0x10)
                took = (time.perf_counter() - started) * 1e6 / PER_ROUND
                used = (time.process_time() - used) * 1e6 / PER_ROUND
                if r > 0:  # the first round warms both up
                    c_us.append(float(per))
                    c_cpu_us.append(float(cpu))
                    python_us.append(took)
                    python_cpu_us.append(used)
        finally:
            loop.stdin.close()
            loop.wait()
            reader.terminate()
            reader.wait()
    out.write_text(json.dumps({"per_round": PER_ROUND, "c_us": c_us, "python_us": python_us,
                               "c_cpu_us": c_cpu_us, "python_cpu_us": python_cpu_us,
                               "client_cpu": client_cpu, "reader_cpu": reader_cpu}, indent=1))


if __name__ == "__main__":
    main()
