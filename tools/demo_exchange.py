#!/usr/bin/env python3
"""Sends a few requests through Ostrel232 to the reader on a COM port and
prints what came back: a first look at the library before the terminal."""
import ctypes
import sys
from ctypes import byref, c_int32, c_uint8, c_uint32

RESULTS = {0: "success", 1: "NACK1", 2: "NACK2", 0x55: "ACK", 0xF7: "wrong sequence",
           0xF8: "wrong checksum", 0xF9: "malformed answer", 0xFA: "no port set",
           0xFB: "port busy", 0xFC: "receive failed", 0xFD: "send failed",
           0xFE: "port cannot be opened", 0xFF: "no answer (timeout)"}


class TPortParams(ctypes.Structure):
    _fields_ = [("Size", c_uint32), ("ComPort", c_uint8), ("Filler", c_uint8 * 3),
                ("BaudRate", c_uint32), ("WaitPortTimeout", c_uint32),
                ("ReadTotalTimeout", c_uint32), ("ReadNextByteTimeout", c_uint32)]


def frame(lib, getter):
    buf = (c_uint8 * 1024)()
    size = c_int32(len(buf))
    getter(byref(size), buf)
    return " ".join(f"{b:02X}" for b in bytes(buf[:size.value]))


def main():
    library, port = sys.argv[1], int(sys.argv[2])
    lib = ctypes.CDLL(library)
    lib.Z_IO.restype = c_uint8
    lib.Z_SetPortParams(byref(TPortParams(24, port, (0, 0, 0), 9600, 100, 1500, 100)))
    answer = (c_uint8 * 255)()
    length = c_int32()
    for command, params in [(0x10, b""), (0x20, b"\x01"), (0x20, b""), (0x30, b""), (0x77, b"")]:
        result = lib.Z_IO(0x01, command, len(params), params, byref(length), answer)
        data = " ".join(f"{b:02X}" for b in bytes(answer[:length.value]))
        print(f"command {command:02X}: {result:3d} {RESULTS.get(result, '?'):24s} data [{data}]")
        print(f"    request {frame(lib, lib.Z_LastRequest)}")
        print(f"    answer  {frame(lib, lib.Z_LastAnswer)}")


if __name__ == "__main__":
    main()
