#!/usr/bin/env python3
"""Sends a few requests through Ostrel232 to the reader on a COM port and
prints what came back: a first look at the library before the terminal.

Usage: demo_exchange.py LIBRARY COM"""
import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "devlink" / "python"))
import ostrel232  # noqa: E402  (found beside the sources, above)


def hex_text(data: bytes) -> str:
    return data.hex(" ").upper()


def main():
    library, port = sys.argv[1], int(sys.argv[2])
    os.environ[ostrel232.LIBRARY_VARIABLE] = library
    ostrel232.set_port_params(ostrel232.TPortParams(
        ComPort=port, BaudRate=9600, WaitPortTimeout=100, ReadTotalTimeout=1500,
        ReadNextByteTimeout=100))
    for command, params in [(0x10, b""), (0x20, b"\x01"), (0x20, b""), (0x30, b""), (0x77, b"")]:
        try:
            answer = ostrel232.io(0x01, command, params)
            result, data = answer.result, answer.data
            request, received = answer.request, answer.received
        except ostrel232.ExchangeError as e:
            result, data, request, received = e.result, b"", e.request, e.received
        name = result.name if isinstance(result, ostrel232.Result) else "status"
        print(f"command {command:02X}: {int(result):3d} {name:24s} data [{hex_text(data)}]")
        print(f"    request {hex_text(request)}")
        print(f"    answer  {hex_text(received)}")


if __name__ == "__main__":
    main()
