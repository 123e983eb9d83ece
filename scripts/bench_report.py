#!/usr/bin/env python3
"""Turns the benchmark programs' JSON output into the report's Markdown table.

Every figure is the median over the repetitions. Each exchange is set beside
the minimal hand-written client doing the same exchange, with the ratio and
the goal it is held to.
"""
import json
import pathlib
import platform
import sys

EXCHANGE_GOAL = 1.2  # at most this many times the minimal client's time
WAIT_CPU_GOAL_MS = 5.0  # CPU used while the reader takes a second


def medians(folder):
    found = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        data = json.loads(path.read_text())
        for b in data["benchmarks"]:
            if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
                continue
            found[plain_name(b["run_name"])] = b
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


def main():
    folder = sys.argv[1]
    m = medians(folder)
    rows = []

    def get(name):
        return m.get(name)

    for label, ours, theirs in [
        ("Serial exchange (pseudo-terminal)", "BM_SerialZIO", "BM_SerialMinimalClient"),
        ("TCP exchange", "BM_NetworkZIO/proto:1", "BM_NetworkMinimalClient/proto:1"),
        ("UDP exchange", "BM_NetworkZIO/proto:2", "BM_NetworkMinimalClient/proto:2"),
    ]:
        a, b = get(ours), get(theirs)
        if not a or not b:
            rows.append((label, "not measured", "", "", f"≤ {EXCHANGE_GOAL}", "—"))
            continue
        ratio = time_in(a, "us") / time_in(b, "us")
        rows.append((label, f"{time_in(a, 'us'):.0f} µs", f"{time_in(b, 'us'):.0f} µs",
                     f"{ratio:.2f}", f"≤ {EXCHANGE_GOAL}", "met" if ratio <= EXCHANGE_GOAL else "missed"))

    for label, name in [
        ("CPU of a 1 s wait, serial", "BM_SerialCpuWhileReaderTakesOneSecond"),
        ("CPU of a 1 s wait, TCP",
         "BM_NetworkCpuWhileReaderTakesOneSecond/proto:1"),
        ("CPU of a 1 s wait, UDP",
         "BM_NetworkCpuWhileReaderTakesOneSecond/proto:2"),
    ]:
        b = get(name)
        if not b:
            rows.append((label, "not measured", "", "", f"≤ {WAIT_CPU_GOAL_MS:g} ms", "—"))
            continue
        cpu = b["cpu_ms_per_exchange"]
        rows.append((label, f"{cpu:.2f} ms", "", "", f"≤ {WAIT_CPU_GOAL_MS:g} ms",
                     "met" if cpu <= WAIT_CPU_GOAL_MS else "missed"))

    for label, name, unit in [
        ("Store load, 65,792 entries (16 MB file)", "BM_ParseStoreFile", "ms"),
        ("All 256 commands from the store", "BM_EnumAllCommands", "ms"),
        ("The 256 functions of one command", "BM_EnumFunctionsOfOneCommand", "ms"),
        ("Main window's command list", "BM_MainWindowCommandList", "ms"),
        ("Catalogue editor's tree, 65,792 entries", "BM_EditorTree", "ms"),
        ("Start-up to the first painted window",
         "BM_TerminalStartUp", "ms"),
    ]:
        b = get(name)
        value = f"{time_in(b, unit):.1f} {unit}" if b else "not measured"
        rows.append((label, value, "", "", "", ""))

    print("| Measure | Ours | Minimal client | Ratio | Goal | |")
    print("|---|---:|---:|---:|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    print(f"Medians of the repetitions on {platform.machine()}, "
          f"{pathlib.Path('/proc/cpuinfo').read_text().count('processor')} cores, "
          f"Linux {platform.release()}.")


if __name__ == "__main__":
    main()
