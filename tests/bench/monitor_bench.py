#!/usr/bin/env python3
"""The line monitor on a 115200-baud line that never pauses, for the report.

usage: monitor_bench.py BIN_DIR OUT.json [SECONDS]   (default 60)

zorvan monitor sits between a host program and a reader (both played here):
the host writes a request into the monitor's pseudo-terminal, the reader
answers it at once on the real line (another pseudo-terminal), and the host
sends the next request when the answer is in, paced so that the line
carries what a 115200-baud line carries without a pause (11520 bytes a
second, both directions together, as on a half-duplex bus). Figures: frames sent and frames the monitor recorded
(lost: the difference, and bytes it said it could not decode), the
monitor's CPU time per second of the run, its peak memory, and the delay
the forwarding adds from the host's write to the reader's read.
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


def main():
    bin_dir, out = pathlib.Path(sys.argv[1]), sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    with tempfile.TemporaryDirectory(prefix="zorvan-bench-") as tmp:
        folder = pathlib.Path(tmp)
        (folder / "ports").mkdir()
        (folder / "locks").mkdir()
        env = dict(os.environ, ZORVAN_PORTS_DIR=str(folder / "ports"),
                   ZORVAN_LOCK_DIR=str(folder / "locks"),
                   ZORVAN_MACHINE_STORE=str(folder / "machine.reg"),
                   ZORVAN_USER_STORE=str(folder / "user.reg"))
        line_master, line_slave = os.openpty()
        tty.setraw(line_slave)
        tty.setraw(line_master)
        monitor = subprocess.Popen(
            os.environ.get("MONITOR_WRAP", "").split() + [str(bin_dir / "zorvan"), "--json", "monitor", "--device", os.ttyname(line_slave),
             "--host-com", "9", "--link-dir", str(folder / "ports"), "--check", "sum",
             "--timeout", "1000"], stdout=subprocess.PIPE, env=env)
        recorded = {"frame": 0, "irregular": 0}
        last = {}
        kinds = []

        def read_monitor():
            for raw in monitor.stdout:
                event = json.loads(raw)
                if event["type"] == "frame":
                    recorded["frame"] += 1
                    recorded["irregular"] += bool(event["marks"])
                    if event["marks"] and len(kinds) < 5:
                        kinds.append(event)
                elif event["type"] in ("noise", "cut", "no_answer", "behind"):
                    recorded["irregular"] += 1
                    if len(kinds) < 5:
                        kinds.append(event)
                if event["type"] == "end":
                    last.update(event)

        reading = threading.Thread(target=read_monitor)
        reading.start()
        link = folder / "ports" / "com9"
        while not link.exists():
            time.sleep(0.01)
        host = os.open(link, os.O_RDWR | os.O_NOCTTY)
        sent_at, delays = {}, []
        counts = {"requests": 0, "answers": 0, "host_frames": 0, "answer_bytes": 0}
        stop = threading.Event()

        def reader():
            pending = b""
            while not stop.is_set():
                chunk = os.read(line_master, 65536)
                now = time.monotonic()
                pending += chunk
                while b"\xfe" in pending:
                    one, pending = pending.split(b"\xfe", 1)
                    seq = one[2]
                    if seq in sent_at:
                        delays.append(now - sent_at.pop(seq))
                    answer = frame(0x00, seq, 0x10)
                    os.write(line_master, answer)
                    counts["answers"] += 1
                    counts["answer_bytes"] += len(answer)

        answered = threading.Condition()

        def host_reader():
            try:
                while not stop.is_set():
                    got = os.read(host, 65536)
                    with answered:
                        counts["host_frames"] += got.count(b"\xfe")
                        answered.notify()
            except OSError:
                pass  # the monitor went, and its line with it

        threads = [threading.Thread(target=reader, daemon=True),
                   threading.Thread(target=host_reader, daemon=True)]
        for t in threads:
            t.start()
        cpu_start = cpu_seconds(monitor.pid)
        start = time.monotonic()
        written, seq = 0, 0
        while time.monotonic() - start < seconds:
            # The line's pace: what went both ways so far, at 11520 bytes a second.
            ahead = (written + counts["answer_bytes"]) / BYTES_PER_SECOND - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
            request = frame(0x01, seq, 0x10)
            with answered:
                sent_at[seq] = time.monotonic()
                os.write(host, request)
                written += len(request)
                counts["requests"] += 1
                answered.wait_for(lambda: counts["host_frames"] >= counts["requests"], timeout=1)
            seq = 0 if seq == 250 else seq + 1
        elapsed = time.monotonic() - start
        time.sleep(0.5)
        cpu = cpu_seconds(monitor.pid) - cpu_start
        memory = peak_kib(monitor.pid)
        monitor.send_signal(2)
        reading.join(timeout=10)
        monitor.wait(timeout=10)
        stop.set()
        sent = counts["requests"] + counts["answers"]
        delays.sort()
        figures = {
            "seconds": elapsed,
            "baud": 115200,
            "bytes_per_second": (written + counts["answer_bytes"]) / elapsed,
            "frames_sent": sent,
            "frames_recorded": recorded["frame"],
            "frames_lost": sent - recorded["frame"],
            "bytes_not_decoded": last.get("lost_bytes"),
            "irregular": recorded["irregular"],
            "cpu_ms_per_second": 1000 * cpu / elapsed,
            "peak_memory_kib": memory,
            "forward_delay_ms": {
                "median": 1000 * statistics.median(delays),
                "p99": 1000 * delays[int(len(delays) * 0.99)],
                "max": 1000 * delays[-1],
            },
        }
        pathlib.Path(out).write_text(json.dumps(figures, indent=1))
        print(json.dumps(figures))
        for event in kinds:
            print("irregular:", json.dumps(event), file=sys.stderr)


if __name__ == "__main__":
    main()
