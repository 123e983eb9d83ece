#!/usr/bin/env python3
"""Turns the benchmark programs' output into the report's Markdown table.

Exchanges (exchange_rounds.json from exchange_bench): every variant of one
line did its exchanges in turns, in rounds. Each figure is first taken
within a round, between values measured side by side (the ratio of Z_IO's
median time to the minimal client's, the extra time with the log on), and
the report gives the median of those per-round figures, with the middle half
of the rounds (25th to 75th percentile) as its noise.

Everything else (the Google Benchmark programs' JSON): the median of the
repetitions, with their coefficient of variation as the noise.
"""
import json
import pathlib
import platform
import statistics
import sys

# Z_IO at most this many times the minimal client's time, per line: the
# serial exchange makes the calls that sharing the line takes on top of the
# minimal client's, the network ones none.
EXCHANGE_GOALS = {"serial": 1.12, "tcp": 1.03, "udp": 1.03}
# Serial: Z_IO at most this many times a client making exactly the calls the
# sharing rules need, each once (minimal_clients.h): the library's own work.
SHARING_GOAL = 1.03
LOG_GOAL_US = 10.0  # the log on costs at most this much more per exchange
WAIT_CPU_GOAL_MS = 5.0  # CPU used while the reader takes a second, or the port stays taken
LOCK_HANDOVER_GOAL_US = 1000.0  # a waiter has the port lock this soon after its release
# A silent address costs its timeout and at most this much more: the wait
# ends once a millisecond counter shows more than the timeout (1 to 2 ms
# late by that alone), and the port is opened, set and closed around it.
SCAN_GOAL_MS = 2.5
PYTHON_GOAL = 1.10  # the Python module's io() at most this many times a C loop's Z_IO
MONITOR_DELAY_GOAL_MS = 1.0  # the monitor adds at most this much to a byte's way
# Under Wine, one serial exchange through Ostrel232.dll at most this many
# times a minimal Win32 client making the same serial calls.
WINE_SERIAL_GOAL = 2.0
LINES = [("serial", "Serial (pseudo-terminal)"), ("tcp", "TCP"), ("udp", "UDP")]
FAIR_SPREAD_GOAL = 2.0  # every process of the crowd within this factor of the mean
CROWD_RATE_GOAL = 0.90  # the crowd's total rate at least this share of one process's


def quartiles(values):
    """The 25th, 50th and 75th percentiles."""
    if len(values) == 1:
        return values[0], values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[1], q[2]


def verdict(value, goal):
    return "met" if value <= goal else "missed"


def exchange_rows(folder):
    path = pathlib.Path(folder) / "exchange_rounds.json"
    if not path.exists():
        return [], "exchange_bench did not run"
    data = json.loads(path.read_text())
    rows = []
    for key, label in LINES:
        line = next((l for l in data["lines"] if l["name"] == key), None)
        if line is None:
            continue
        if line["error"]:
            rows.append((f"{label} exchange", "not measured", line["error"], "", ""))
            continue
        t = line["us_per_round"]
        rounds = range(len(t["zio"]))
        ratio = quartiles([t["zio"][r] / t["minimal"][r] for r in rounds])
        limit = quartiles([t["zio"][r] / t["limit"][r] for r in rounds])
        extra = quartiles([t["zio_log"][r] - t["zio"][r] for r in rounds])
        zio, minimal, one_byte = (statistics.median(t[v]) for v in ("zio", "minimal", "limit"))
        goal = EXCHANGE_GOALS[key]
        rows.append((f"{label}: Z_IO ÷ minimal client ({zio:.0f} µs ÷ {minimal:.0f} µs)",
                     f"{ratio[1]:.3f}", f"{ratio[0]:.3f}–{ratio[2]:.3f}",
                     f"≤ {goal}", verdict(ratio[1], goal)))
        if "sharing" in t:
            # The floor that sharing the line safely sets: exactly the calls
            # its rules need, each once, written by hand.
            sharing = quartiles([t["sharing"][r] / t["minimal"][r] for r in rounds])
            own = quartiles([t["zio"][r] / t["sharing"][r] for r in rounds])
            floor = statistics.median(t["sharing"])
            rows.append((f"{label}: the sharing rules' calls by hand, each once ({floor:.0f} µs) "
                         f"÷ minimal client", f"{sharing[1]:.3f}",
                         f"{sharing[0]:.3f}–{sharing[2]:.3f}", "", ""))
            rows.append((f"{label}: Z_IO ÷ the sharing rules' calls by hand, each once",
                         f"{own[1]:.3f}", f"{own[0]:.3f}–{own[2]:.3f}", f"≤ {SHARING_GOAL}",
                         verdict(own[1], SHARING_GOAL)))
        rows.append((f"{label}: Z_IO = X × the limit ({one_byte:.0f} µs one-byte round trip)",
                     f"{limit[1]:.2f} ×", f"{limit[0]:.2f}–{limit[2]:.2f}", "", ""))
        rows.append((f"{label}: the log on, extra per exchange",
                     f"{extra[1]:+.1f} µs", f"{extra[0]:+.1f} to {extra[2]:+.1f} µs",
                     f"≤ +{LOG_GOAL_US:g} µs", verdict(extra[1], LOG_GOAL_US)))
        if "zio_appends" in t:
            # What one write per entry costs by itself, whatever the log does.
            bare = quartiles([t["zio_appends"][r] - t["zio"][r] for r in rounds])
            rows.append((f"{label}: two bare appends of an entry's length instead, extra",
                         f"{bare[1]:+.1f} µs", f"{bare[0]:+.1f} to {bare[2]:+.1f} µs", "", ""))
    how = (f"{data['rounds']} rounds (per round: serial and UDP 200 exchanges of each variant, "
           f"TCP 60); client on CPU {data['client_cpu']}, readers and echo peers on CPU "
           f"{data['reader_cpu']}")
    return rows, how


def tool_rows(folder):
    """zorvan's scan of a silent bus against its timeouts, and its soak rate
    beside the minimal client's exchange time."""
    path = pathlib.Path(folder) / "zorvan_tool.json"
    if not path.exists():
        return [("zorvan scan and soak", "not measured", "zorvan_bench.py did not run", "", "")]
    data = json.loads(path.read_text())
    rows = []
    for scan in data["scan"]:
        addresses = 252
        expected = addresses * scan["timeout_ms"] / 1000
        extra_ms = (scan["seconds"] - expected) * 1000 / addresses
        rows.append((f"zorvan scan, 252 silent addresses, timeout {scan['timeout_ms']} ms "
                     f"({expected:.2f} s by the timeouts)",
                     f"{scan['seconds']:.2f} s", f"{extra_ms:+.2f} ms per address",
                     f"≤ +{SCAN_GOAL_MS:g} ms per address", verdict(extra_ms, SCAN_GOAL_MS)))
    soak = data["soak"]
    minimal = None
    rounds = pathlib.Path(folder) / "exchange_rounds.json"
    if rounds.exists():
        lines = json.loads(rounds.read_text())["lines"]
        serial = next((l for l in lines if l["name"] == "serial" and not l["error"]), None)
        if serial:
            minimal = statistics.median(serial["us_per_round"]["minimal"])
    beside = (f"minimal client {1e6 / minimal:.0f}/s ({minimal:.0f} µs)" if minimal
              else "minimal client not measured")
    rows.append((f"zorvan repeat, {soak['exchanges']} exchanges on a pseudo-terminal "
                 f"(median {soak['median_ms'] * 1000:.0f} µs, p99 {soak['p99_ms'] * 1000:.0f} µs)",
                 f"{soak['per_second']:.0f}/s", beside, "", ""))
    return rows


def python_rows(folder):
    """The Python module's io() beside a C loop of Z_IO, round by round."""
    path = pathlib.Path(folder) / "python_io.json"
    if not path.exists():
        return [("Python io() ÷ a C loop of Z_IO", "not measured", "python_bench.py did not run",
                 "", "")]
    data = json.loads(path.read_text())
    pairs = list(zip(data["python_us"], data["c_us"]))
    ratio = quartiles([p / c for p, c in pairs])
    extra = statistics.median([p - c for p, c in pairs])
    cpu = statistics.median([p - c for p, c in zip(data["python_cpu_us"], data["c_cpu_us"])])
    return [(f"Python io() ÷ a C loop of Z_IO, pseudo-terminal ({len(pairs)} rounds of "
             f"{data['per_round']}; C {statistics.median(data['c_us']):.0f} µs, Python "
             f"{extra:+.1f} µs; CPU per exchange C "
             f"{statistics.median(data['c_cpu_us']):.1f} µs, Python {cpu:+.1f} µs)",
             f"{ratio[1]:.3f}", f"{ratio[0]:.3f}..{ratio[2]:.3f}", f"≤ {PYTHON_GOAL:.2f}",
             verdict(ratio[1], PYTHON_GOAL))]


def monitor_rows(folder):
    """zorvan monitor on a 115200-baud line without a pause (monitor_bench.py)."""
    path = pathlib.Path(folder) / "monitor.json"
    if not path.exists():
        return [("zorvan monitor at 115200 baud", "not measured", "monitor_bench.py did not run",
                 "", "")]
    m = json.loads(path.read_text())
    through, direct = m["delay_ms_through_monitor"], m["delay_ms_direct"]
    added = through["median"] - direct["median"]
    lost = m["frames_lost"] + (m["bytes_not_decoded"] or 0)
    return [
        (f"zorvan monitor, 115200 baud without a pause for {m['seconds']:.0f} s "
         f"({m['line_bytes_per_second']:.0f} bytes/s): frames lost of {m['frames_sent']}",
         f"{m['frames_lost']} (+{m['bytes_not_decoded'] or 0} bytes not decoded)",
         f"{m['irregular']} reported irregular", "0", verdict(lost, 0)),
        ("zorvan monitor, CPU time per second of that line", f"{m['cpu_ms_per_second']:.1f} ms",
         f"peak memory {m['peak_memory_kib'] / 1024:.1f} MiB", "", ""),
        ("zorvan monitor, delay the forwarding adds (median, host's write to reader's read)",
         f"{added:.3f} ms",
         f"through {through['median']:.3f} / p99 {through['p99']:.2f} / max {through['max']:.1f} ms, "
         f"direct {direct['median']:.3f} / p99 {direct['p99']:.2f} ms",
         f"≤ {MONITOR_DELAY_GOAL_MS:g} ms", verdict(added, MONITOR_DELAY_GOAL_MS)),
    ]


def wine_rows(folder):
    """One serial exchange under Wine: Z_IO through the DLL beside minimal
    Win32 clients, side by side in rounds (wine_serial_bench)."""
    path = pathlib.Path(folder) / "wine_serial.json"
    label = "Under Wine, serial: Z_IO ÷ a minimal Win32 client with the same reads"
    if not path.exists():
        return [(label, "not measured", "wine_serial_bench did not run", "", "")]
    data = json.loads(path.read_text())
    if data["error"]:
        return [(label, "not measured", data["error"], "", "")]
    t = data["us_per_round"]
    rounds = range(len(t["zio"]))
    ratio = quartiles([t["zio"][r] / t["same_reads"][r] for r in rounds])
    zio, same, chunk, blocking = (statistics.median(t[v]) / 1000
                                  for v in ("zio", "same_reads", "chunk_reads", "blocking_reads"))
    return [
        (f"{label} ({zio:.2f} ms ÷ {same:.2f} ms)", f"{ratio[1]:.3f}",
         f"{ratio[0]:.3f}–{ratio[2]:.3f}", f"≤ {WINE_SERIAL_GOAL:g}",
         verdict(ratio[1], WINE_SERIAL_GOAL)),
        ("Under Wine, serial: the same client asking for 256 bytes a read",
         f"{chunk:.2f} ms", "", "", ""),
        ("Under Wine, serial: the same client reading one byte without a timeout",
         f"{blocking:.2f} ms", "", "", ""),
    ]


def medians(folder):
    """The median and coefficient of variation of every Google Benchmark figure."""
    found = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        data = json.loads(path.read_text())
        for b in data.get("benchmarks", []):
            if b.get("error_occurred") or b.get("aggregate_name") not in ("median", "cv"):
                continue
            found.setdefault(plain_name(b["run_name"]), {})[b["aggregate_name"]] = b
    return found


def plain_name(run_name):
    """The benchmark's name and arguments, without how it was run."""
    kept = [part for part in run_name.split("/")
            if not part.startswith(("min_time:", "iterations:", "repeats:"))
            and part not in ("real_time", "manual_time")]
    return "/".join(kept)


def time_in(b, unit):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return b["real_time"] * scale[b["time_unit"]] / scale[unit]


def noise(figure, counter=None):
    cv = figure.get("cv")
    if not cv:
        return ""
    value = cv[counter] if counter else cv["real_time"]
    return f"cv {100 * value:.0f} %"


def repeated_rows(folder):
    m = medians(folder)
    rows = []
    for label, name in [
        ("CPU of a 1 s wait, serial", "BM_SerialCpuWhileReaderTakesOneSecond"),
        ("CPU of a 1 s wait, TCP", "BM_NetworkCpuWhileReaderTakesOneSecond/proto:1"),
        ("CPU of a 1 s wait, UDP", "BM_NetworkCpuWhileReaderTakesOneSecond/proto:2"),
        ("CPU of a 1 s wait for the port lock, serial", "BM_SerialCpuWhilePortLockHeldOneSecond"),
        ("CPU of a 1 s wait for a line another program has, serial",
         "BM_SerialCpuWhileLineHeldOneSecond"),
    ]:
        f = m.get(name)
        if not f or "median" not in f:
            rows.append((label, "not measured", "", f"≤ {WAIT_CPU_GOAL_MS:g} ms", ""))
            continue
        cpu = f["median"]["cpu_ms_per_exchange"]
        rows.append((label, f"{cpu:.2f} ms", noise(f, "cpu_ms_per_exchange"),
                     f"≤ {WAIT_CPU_GOAL_MS:g} ms", verdict(cpu, WAIT_CPU_GOAL_MS)))

    f = m.get("BM_PortLockHandover")
    label = "Port lock had by a waiter after its release"
    goal_text = f"≤ {LOCK_HANDOVER_GOAL_US:g} µs"
    if not f or "median" not in f:
        rows.append((label, "not measured", "", goal_text, ""))
    else:
        us = time_in(f["median"], "us")
        rows.append((label, f"{us:.0f} µs", noise(f), goal_text,
                     verdict(us, LOCK_HANDOVER_GOAL_US)))

    for label, name, goal, unit in [
        ("Store load from its file, 65,792 entries (16 MB)", "BM_StoreLoad", 100, "ms"),
        ("… of which parsing the text", "BM_ParseStoreFile", None, "ms"),
        ("A value read over that store broken at its last line", "BM_ReadOverBrokenStore", None,
         "us"),
        ("All 256 commands from the store", "BM_EnumAllCommands", None, "ms"),
        ("The 256 functions of one command", "BM_EnumFunctionsOfOneCommand", None, "ms"),
        ("Main window's command list", "BM_MainWindowCommandList", None, "ms"),
        ("Catalogue editor's tree, 65,792 entries, to its first paint", "BM_EditorTree", 150, "ms"),
        ("… and closing it again", "BM_EditorClose", None, "ms"),
        ("Start-up to the first painted window", "BM_TerminalStartUp", 200, "ms"),
    ]:
        f = m.get(name)
        goal_text = f"≤ {goal} ms" if goal else ""
        if not f or "median" not in f:
            rows.append((label, "not measured", "", goal_text, ""))
            continue
        value = time_in(f["median"], unit)
        shown = f"{value:.1f} {'µs' if unit == 'us' else unit}"
        rows.append((label, shown, noise(f), goal_text, verdict(value, goal) if goal else ""))
    return rows


def fairness_rows(folder):
    """Sixteen processes on one port beside one alone (port_fairness_bench)."""
    path = pathlib.Path(folder) / "port_fairness.json"
    if not path.exists():
        return [("16 processes on one port", "not measured", "port_fairness_bench did not run",
                 "", "")]
    d = json.loads(path.read_text())
    seconds = d["seconds"]
    alone = sum(s["ok"] for s in d["alone"]) / seconds
    ok = [s["ok"] for s in d["crowd"]]
    mean = statistics.mean(ok)
    spread = max(max(ok) / mean, mean / max(min(ok), 1))
    busy = sum(s["busy"] for s in d["crowd"])
    other = sum(s["other"] for s in d["crowd"])
    rate = sum(ok) / seconds
    n = len(ok)
    rows = [
        (f"{n} processes on one port, {seconds:g} s: exchanges per process "
         f"(fewest {min(ok)}, most {max(ok)}), farthest from the mean",
         f"{spread:.2f} ×", "", f"≤ {FAIR_SPREAD_GOAL:g} ×", verdict(spread, FAIR_SPREAD_GOAL)),
        (f"… results 251 at WaitPortTimeout 1000 ms (other failures: {other})", f"{busy}", "",
         "0", "met" if busy == 0 and other == 0 else "missed"),
        (f"… total exchanges per second ({rate:.0f}/s) ÷ one process alone ({alone:.0f}/s)",
         f"{rate / alone:.2f}", "", f"≥ {CROWD_RATE_GOAL:g}",
         "met" if rate / alone >= CROWD_RATE_GOAL else "missed"),
        ("Port lock: waiters woken by one release (15 waiting)", f"{d['woken_by_one_release']}",
         "", "1", "met" if d["woken_by_one_release"] == 1 else "missed"),
        ("… CPU of a waiter per second of waiting (the most of the 15)",
         f"{d['waiter_cpu_ms_per_s']:.2f} ms", "", f"≤ {WAIT_CPU_GOAL_MS:g} ms",
         verdict(d["waiter_cpu_ms_per_s"], WAIT_CPU_GOAL_MS)),
    ]
    wake = d.get("wake_after_idle_us", -1)
    if wake > 0:
        # Every hand-over to a waiter that sleeps pays one such wake-up,
        # which the process alone never does: the bound it sets on the
        # total rate, beside the rate measured.
        exchange = 1e6 / alone
        rows[3:3] = [
            (f"… a process woken on another CPU idle for {d['idle_between_turns_us']:.0f} µs, "
             "as the crowd's are between turns (a pipe, median)", f"{wake:.0f} µs", "", "", ""),
            (f"… the most a hand-over to a sleeping waiter can give: one alone's exchange "
             f"({exchange:.0f} µs) ÷ (it + that wake-up)", f"{exchange / (exchange + wake):.2f}",
             "", "", ""),
        ]
    return rows


def main():
    folder = sys.argv[1]
    exchanges, how = exchange_rows(folder)
    rows = (exchanges + repeated_rows(folder) + fairness_rows(folder) + tool_rows(folder) +
            python_rows(folder) + monitor_rows(folder) + wine_rows(folder))
    print("| Measure | Figure | Noise | Goal | Verdict |")
    print("|---|---:|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    print(f"Exchanges: medians of per-round figures over {how}; noise is the middle half "
          f"of the rounds. Other figures: medians of the repetitions, noise their coefficient "
          f"of variation. On {platform.machine()}, "
          f"{pathlib.Path('/proc/cpuinfo').read_text().count('processor')} cores, "
          f"Linux {platform.release()}.")


if __name__ == "__main__":
    main()
