#!/usr/bin/env python3
"""The line monitor on a 115200-baud line that never pauses, for the report.

usage: monitor_bench.py BIN_DIR OUT.json [SECONDS]   (default 60)

zorvan monitor sits between a host program and a reader (both played here):
the host writes a request into the monitor's pseudo-terminal, the reader
answers it at once on the real line (another pseudo-terminal), and the host
sends the next request when the answer is in, paced so that the line
carries what a 115200-baud line carries without a pause (11520 bytes a
second, both directions together, as on a half-duplex bus).

Figures: frames sent and frames the monitor recorded (lost: the difference;
and the bytes it said it could not decode), irregularities it reported
(there are none on this line), its CPU time per second of the run and its
peak memory, and the time from the host's write to the reader's read, with
and without the monitor between them (the difference is what the
forwarding adds; the rest is this script's own threads and the
pseudo-terminals).
"""
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

BYTES_PER_SECOND = 115200 // 10  # 8N1: ten bits a byte
DATA = bytes(range(0x20, 0x34))  # 20 data bytes a frame


def stuffed(body):
    out = bytearray()
    for b in body:
        out += {0xFF: b"\xff\x00", 0xFE: b"\xff\x01", 0xFD: b"\xff\x02"}.get(b, bytes([b]))
    return b"\xfd" + bytes(out) + b"\xfe"


def frame(first, seq, cmd):
    body = bytes([first, seq, cmd]) + DATA
    return stuffed(body + bytes([sum(body) % 256]))


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def raw_pty():
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave


def exchanges(host, line, seconds):
    """Requests written to host, answered from line, for seconds; the counts
    and the write-to-read delays of the requests."""
    sent_at, delays = {}, []
    counts = {"requests": 0, "answers": 0, "heard": 0, "bytes": 0}
    answered = threading.Condition()
    stop = threading.Event()

    def reader():
        pending = b""
        while not stop.is_set():
            try:
                chunk = os.read(line, 65536)
            except OSError:
                return
            now = time.monotonic()
            pending += chunk
            while b"\xfe" in pending:
                one, pending = pending.split(b"\xfe", 1)
                if one[2] in sent_at:
                    delays.append(now - sent_at.pop(one[2]))
                answer = frame(0x00, one[2], 0x10)
                os.write(line, answer)
                counts["answers"] += 1
                counts["bytes"] += len(answer)

    def host_reader():
        while not stop.is_set():
            try:
                got = os.read(host, 65536)
            except OSError:
                return  # the monitor went, and its line with it
            with answered:
                counts["heard"] += got.count(b"\xfe")
                answered.notify()

    for target in (reader, host_reader):
        threading.Thread(target=target, daemon=True).start()
    start = time.monotonic()
    seq = 0
    while time.monotonic() - start < seconds:
        # The line's pace: what went both ways so far, at 11520 bytes a second.
        ahead = counts["bytes"] / BYTES_PER_SECOND - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
        request = frame(0x01, seq, 0x10)
        with answered:
            sent_at[seq] = time.monotonic()
            os.write(host, request)
            counts["requests"] += 1
            counts["bytes"] += len(request)
            answered.wait_for(lambda: counts["heard"] >= counts["requests"], timeout=1)
        seq = 0 if seq == 250 else seq + 1
    counts["seconds"] = time.monotonic() - start
    stop.set()
    delays.sort()
    counts["delay_ms"] = {"median": 1000 * statistics.median(delays),
                          "p99": 1000 * delays[int(len(delays) * 0.99)], "max": 1000 * delays[-1]}
    return counts


def main():
    bin_dir, out = pathlib.Path(sys.argv[1]), sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    direct_master, direct_slave = raw_pty()
    direct = exchanges(direct_slave, direct_master, min(seconds, 10))
    with tempfile.TemporaryDirectory(prefix="zorvan-bench-") as tmp:
        folder = pathlib.Path(tmp)
        (folder / "ports").mkdir()
        (folder / "locks").mkdir()
        env = dict(os.environ, ZORVAN_PORTS_DIR=str(folder / "ports"),
                   ZORVAN_LOCK_DIR=str(folder / "locks"),
                   ZORVAN_MACHINE_STORE=str(folder / "machine.reg"),
                   ZORVAN_USER_STORE=str(folder / "user.reg"))
        line_master, line_slave = raw_pty()
        monitor = subprocess.Popen(
            [str(bin_dir / "zorvan"), "--json", "monitor", "--device", os.ttyname(line_slave),
             "--host-com", "9", "--link-dir", str(folder / "ports"), "--check", "sum",
             "--timeout", "1000"], stdout=subprocess.PIPE, env=env)
        recorded = {"frames": 0, "irregular": 0}
        last = {}

        def read_monitor():
            for raw in monitor.stdout:
                event = json.loads(raw)
                if event["type"] == "frame":
                    recorded["frames"] += 1
                    recorded["irregular"] += bool(event["marks"])
                elif event["type"] in ("noise", "cut", "no_answer", "behind"):
                    recorded["irregular"] += 1
                elif event["type"] == "end":
                    last.update(event)

        reading = threading.Thread(target=read_monitor)
        reading.start()
        link = folder / "ports" / "com9"
        while not link.exists():
            time.sleep(0.01)
        host = os.open(link, os.O_RDWR | os.O_NOCTTY)
        cpu_start = cpu_seconds(monitor.pid)
        run = exchanges(host, line_master, seconds)
        time.sleep(0.5)
        cpu = cpu_seconds(monitor.pid) - cpu_start
        memory = peak_kib(monitor.pid)
        monitor.send_signal(2)
        reading.join(timeout=10)
        monitor.wait(timeout=10)
    sent = run["requests"] + run["answers"]
    figures = {
        "seconds": run["seconds"],
        "baud": 115200,
        "line_bytes_per_second": run["bytes"] / run["seconds"],
        "frames_sent": sent,
        "frames_recorded": recorded["frames"],
        "frames_lost": sent - recorded["frames"],
        "bytes_not_decoded": last.get("lost_bytes"),
        "irregular": recorded["irregular"],
        "cpu_ms_per_second": 1000 * cpu / run["seconds"],
        "peak_memory_kib": memory,
        "delay_ms_through_monitor": run["delay_ms"],
        "delay_ms_direct": direct["delay_ms"],
    }
    pathlib.Path(out).write_text(json.dumps(figures, indent=1))
    print(json.dumps(figures))


if __name__ == "__main__":
    main()
