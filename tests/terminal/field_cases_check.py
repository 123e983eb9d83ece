#!/usr/bin/env python3
"""Checks the table of field cases that the terminal's decoder is tested on
against encodings made here, independently of it: each field's bytes with
Python's struct (or by BCD digits, the text's encoding, the date's bytes),
and each field's expected value against the value packed.

    field_cases_check.py tests/terminal/field_cases.json
"""

import json
import re
import struct
import sys


def pack_piece(piece):
    kind = piece[0]
    if kind == "u24le":
        return piece[1].to_bytes(3, "little")
    if kind == "u24be":
        return piece[1].to_bytes(3, "big")
    if kind == "i24le":
        return piece[1].to_bytes(3, "little", signed=True)
    if kind == "i24be":
        return piece[1].to_bytes(3, "big", signed=True)
    if kind == "bcd":
        return bytes.fromhex(piece[1])
    if kind == "text":
        encoded = piece[2].encode("ascii" if piece[1] == "ascii" else "cp1251")
        width = piece[3]
        return encoded if width is None else encoded.ljust(width, b"\0")
    if kind == "date":
        values = piece[2]
        if piece[1] == "bcd":
            return bytes.fromhex("".join("%02d" % v for v in values))
        return bytes(values)
    if kind == "hex":
        return bytes.fromhex(piece[1])
    return struct.pack(piece[0], piece[1])


def expected_value(piece, text):
    """What the text must say of the value packed, or None to skip."""
    kind = piece[0]
    if kind in ("hex",):
        return None
    if kind == "bcd":
        return str(int(piece[1]))
    if kind == "text":
        return piece[2]
    if kind == "date":
        v = piece[2]
        if len(v) == 6:
            return "20%02d-%02d-%02d %02d:%02d:%02d" % tuple(v)
        if re.fullmatch(r"\d{4}-\d\d-\d\d", text):
            return "20%02d-%02d-%02d" % tuple(v)
        return "%02d:%02d:%02d" % tuple(v)
    return piece[1]


def number_in(text):
    """The number a value's text shows: itself, or the one in brackets."""
    inner = re.search(r"\(([^()]*)\)$", text)
    shown = inner.group(1) if inner else text
    return int(shown, 0)


def check(cases):
    failures = []
    for case in cases:
        packed = b"".join(pack_piece(f[2]) for f in case["fields"])
        packed += bytes.fromhex(case.get("tail", "").replace(" ", ""))
        if packed != bytes.fromhex(case["data"].replace(" ", "")):
            failures.append("%s: data %s, packed %s" % (case["name"], case["data"],
                                                        packed.hex(" ").upper()))
        for field in case["fields"]:
            path, text, piece = field[0], field[1], field[2]
            want = expected_value(piece, text)
            if want is None:
                continue
            got = number_in(text) if isinstance(want, int) else text
            if got != want:
                failures.append("%s: %s reads %r, packed %r" % (case["name"], path, text, want))
    return failures


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        table = json.load(f)
    failures = check(table["cases"])
    for failure in failures:
        print(failure)
    print("%d cases, %d failures" % (len(table["cases"]), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
