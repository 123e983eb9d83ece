#!/usr/bin/env python3
"""The Python module's io() beside a C loop of Z_IO, exchange for exchange.

usage: python_bench.py BIN_DIR LIBRARY MODULE_DIR OUT.json CLIENT_CPU READER_CPU [ROUNDS]

Both run on the client CPU against one simulated reader on a pseudo-terminal
(on the reader CPU). They take turns in short blocks, in a fresh random
order for each pair of blocks: the C loop (z_io_loop, a process of its own
waiting for its next count) makes a block of exchanges, Python as many.
Each side times every exchange alike, from the end of the one before to its
own end, and a round's figure of each side is the median of its exchanges
in that round; the report takes the ratio within each round. Beside it the
CPU time each uses per exchange, which the machine's other load touches
less than the exchange's time.

On a busy machine a block of 400 exchanges (50 ms) was long enough for the
load to change between the two sides of a pair; blocks of 20 meet the same
moments of the machine, and the median leaves out the exchanges that waited
for the CPU behind another program.
"""
import json
import os
import pathlib
import random
import statistics
import subprocess
import sys
import tempfile
import time

COM = 9
BLOCK = 20
BLOCKS_PER_ROUND = 20


def python_block(io, count):
    """count exchanges through the module: each one's time in µs, and the CPU µs
    per exchange."""
    took = [0.0] * count
    clock = time.perf_counter
    used = time.process_time()
    before = clock()
    for i in range(count):
        io(0x01, 0x10)
        after = clock()
        took[i] = after - before
        before = after
    cpu = (time.process_time() - used) * 1e6 / count
    return [t * 1e6 for t in took], cpu


def c_block(loop, count):
    """count exchanges by the C loop, as python_block gives them."""
    loop.stdin.write(f"{count}\n")
    loop.stdin.flush()
    cpu, ok, *took = loop.stdout.readline().split()
    assert int(ok) == count, f"the C loop had {ok} of {count} succeed"
    return [float(t) for t in took], float(cpu)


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
        sides = {"c": lambda: c_block(loop, BLOCK),
                 "python": lambda: python_block(ostrel232.io, BLOCK)}
        figures = {f"{side}_{kind}": [] for side in sides for kind in ("us", "cpu_us")}
        try:
            for r in range(rounds + 1):
                took = {side: [] for side in sides}
                cpu = {side: [] for side in sides}
                for _ in range(BLOCKS_PER_ROUND):
                    for side in random.sample(list(sides), len(sides)):
                        times, used = sides[side]()
                        took[side] += times
                        cpu[side].append(used)
                if r == 0:  # the first round warms both up
                    continue
                for side in sides:
                    figures[f"{side}_us"].append(statistics.median(took[side]))
                    figures[f"{side}_cpu_us"].append(statistics.mean(cpu[side]))
        finally:
            loop.stdin.close()
            loop.wait()
            reader.terminate()
            reader.wait()
    out.write_text(json.dumps({"per_round": BLOCK * BLOCKS_PER_ROUND, "block": BLOCK,
                               **figures, "client_cpu": client_cpu, "reader_cpu": reader_cpu,
                               "python": sys.version.split()[0],
                               "load_average": os.getloadavg()}, indent=1))


if __name__ == "__main__":
    main()
