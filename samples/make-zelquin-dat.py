#!/usr/bin/env python3
"""Builds ZELQUIN.DAT from zelquin-messages.txt: ten records of 192 bytes, each a message
terminated by a NUL and padded with NULs.

Usage: make-zelquin-dat.py [MESSAGES [DAT]]   (defaults: the files next to this script)
"""
import pathlib
import sys

RECORD = 192
RECORDS = 10


def messages(text):
    found, current = [], []
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if line == "---":
            if current:
                found.append("\n".join(current))
            current = []
        else:
            current.append(line)
    if current:
        found.append("\n".join(current))
    return found


def main():
    here = pathlib.Path(__file__).resolve().parent
    source = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "zelquin-messages.txt"
    target = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else here / "ZELQUIN.DAT"
    found = messages(source.read_text(encoding="cp437"))
    if len(found) != RECORDS:
        sys.exit(f"{source}: {len(found)} messages, want {RECORDS}")
    data = bytearray()
    for number, message in enumerate(found):
        encoded = message.encode("cp437")
        if len(encoded) > RECORD - 1:
            sys.exit(f"{source}: message {number} has {len(encoded)} bytes, at most {RECORD - 1}")
        data += encoded + bytes(RECORD - len(encoded))
    target.write_bytes(bytes(data))


if __name__ == "__main__":
    main()
