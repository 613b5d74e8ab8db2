#!/usr/bin/python3
"""The caller floods the door: 10 MB of random bytes (2 MB in a sanitized build) with telnet
commands, XOFF and XON, escape sequences and NULs mixed in, while the door writes numbered
lines, on a raw TCP line and on a telnet line. The door neither crashes nor hangs, everything it
wrote arrives whole and in order, and once the flood is over its output is exactly what it
should be."""
import os
import random
import re
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import (BUILD_DIR, IAC, READY, SB, SE, Caller, Failure, check, fail, fault_door,
                     telnet_strip, wait_for)


def sanitized_build():
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            return "ZELQUIN_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


# The sanitized PC takes some 10 us for each byte it receives (a port read or two with their
# checks), so a sanitized build gets a smaller flood: the same paths, a fifth of the bytes.
FLOOD_BYTES = (2 if sanitized_build() else 10) * 1024 * 1024
FLOOD_END = b"\x01<END-OF-FLOOD 7239>\x01"
END_PACKET = bytes([IAC, SE]) + b"\x11" + b"." * 32 + FLOOD_END
PRINTABLE = bytes(range(0x20, 0x7F))
REPORT = (b"\x1b[0;1;37;44m\n\rFLOOD-OVER\n\r\x1b[0;37;40m" + PRINTABLE + b"\n\r\x1b[10;5H"
          b"AFTER\n\r")


def flood_bytes(seed):
    """Random bytes in 64 KiB pieces, every other piece made of the things a line may carry:
    telnet negotiation and subnegotiation, IAC IAC, XOFF and XON, escape sequences, runs of
    NUL, CR NUL and CR LF."""
    rng = random.Random(seed)
    pieces = []
    size = 0
    while size < FLOOD_BYTES:
        if rng.random() < 0.5:
            piece = rng.randbytes(65536)
        else:
            parts = []
            for _ in range(4096):
                kind = rng.randrange(9)
                if kind == 0:
                    parts.append(bytes([IAC, rng.randrange(251, 255), rng.randrange(256)]))
                elif kind == 1:
                    parts.append(bytes([IAC, SB]) + rng.randbytes(rng.randrange(12)) +
                                 (bytes([IAC, SE]) if rng.random() < 0.8 else b""))
                elif kind == 2:
                    parts.append(bytes([IAC, IAC, IAC, rng.randrange(256)]))
                elif kind == 3:
                    parts.append(b"\x13" * rng.randrange(1, 4))
                elif kind == 4:
                    parts.append(b"\x11")
                elif kind == 5:
                    parts.append(b"\x1b[" + b";".join(b"%d" % rng.randrange(10000)
                                                      for _ in range(rng.randrange(6))) +
                                 bytes([rng.randrange(0x40, 0x7F)]))
                elif kind == 6:
                    parts.append(b"\x00" * rng.randrange(1, 64))
                elif kind == 7:
                    parts.append(rng.choice([b"\r\x00", b"\r\n", b"\r", b"\n"]))
                else:
                    parts.append(rng.randbytes(rng.randrange(1, 16)))
            piece = b"".join(parts)
        pieces.append(piece)
        size += len(piece)
    return b"".join(pieces)[:FLOOD_BYTES]


class Reader:
    """Everything the door sends, read on a thread of its own so that the door never waits
    for the test."""

    def __init__(self, sock, before=b""):
        self.sock = sock
        self.data = bytearray(before)
        self.closed = False
        self.lock = threading.Lock()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while True:
            try:
                chunk = self.sock.recv(1 << 16)
            except OSError:
                chunk = b""
            with self.lock:
                if not chunk:
                    self.closed = True
                    return
                self.data += chunk

    def sent(self):
        with self.lock:
            return bytes(self.data)

    def wait_bytes(self, pattern, timeout, must=True):
        """Where pattern first is in what the door sent; with must=False, -1 when it is not
        there in time."""
        try:
            return wait_for(lambda: "%r from the door; it sent %r" % (pattern, self.sent()[-300:]),
                            lambda: self.sent().find(pattern) + 1, timeout,
                            give_up=lambda: self.closed) - 1
        except Failure:
            if must:
                raise
            return -1

    def wait_closed(self, timeout):
        wait_for(lambda: "the door to close the call; it sent %r" % self.sent()[-300:],
                 lambda: self.closed, timeout)
        return self.sent()


def flood(line, seed):
    door = fault_door(line)
    caller = Caller(door.listening_port())
    caller.read_until(READY)
    caller.sock.settimeout(None)  # the door takes the flood at its own pace
    reader = Reader(caller.sock, caller.take())
    caller.send(b"f")
    reader.wait_bytes(b"flood line 000100", 30)
    data = flood_bytes(seed)
    started = time.monotonic()
    caller.sock.sendall(data)
    # The end of the flood: whatever telnet state or pause it left is closed, then the mark.
    # While the flood lasts the receive ring overflows and drops bytes, the mark's among
    # them, so it is sent again until the door has it.
    marks = 0
    for _ in range(300):
        caller.sock.sendall(END_PACKET)
        marks += 1
        if reader.wait_bytes(b"AFTER\n\r", 1, must=False) >= 0:
            break
    seconds = time.monotonic() - started
    check(door.running(), "%s: the door ended during the flood" % line)
    caller.send(b"q")
    sent = reader.wait_closed(30)
    check(door.wait(30) == 0, "%s: status %s; stderr %r" % (line, door.process.returncode,
                                                           door.err[-500:]))
    if line.startswith("telnet"):
        sent, _ = telnet_strip(sent)
    # All of it: READY, every numbered line once and in order, the report, the last words.
    check(sent.startswith(READY), "%s: READY %r" % (line, sent[:40]))
    body = sent[len(READY):]
    end = body.rfind(REPORT)
    check(end >= 0, "%s: the report after the flood: %r" % (line, body[-400:]))
    lines = body[:end].split(b"\n\r")
    check(lines[-1] == b"", "%s: a numbered line cut short: %r" % (line, lines[-2:]))
    lines = lines[:-1]
    expected = [b"flood line %06d" % i for i in range(len(lines))]
    if lines != expected:
        bad = next(i for i, (a, b) in enumerate(zip(lines, expected)) if a != b)
        fail("%s: line %d is %r, expected %r" % (line, bad, lines[bad], expected[bad]))
    # The marks that were still on their way when the door had one are answered key by key, in
    # order. Marks that queued up behind the flood reach a receive ring still full of it, which
    # drops what does not fit: the answers are the bytes of those marks, in their order, with
    # some left out, and no more marks than were sent.
    data_bytes = [b for b in (END_PACKET[2:] if line.startswith("telnet") else END_PACKET)
                  if b != 0x11]
    last = body[end + len(REPORT):]
    bye = b"BYE\n\r\x1b[0;37;40m"
    answers = last[:-len(bye)]
    check(last.endswith(bye) and re.fullmatch(rb"(\[\d+\])*", answers) is not None,
          "%s: last words %r" % (line, last))
    at, rounds = len(data_bytes), 0  # where the next answer is looked for in the marks' bytes
    for key in (int(k) for k in re.findall(rb"\[(\d+)\]", answers)):
        check(key in data_bytes, "%s: an answer to a byte no mark holds: %r" % (line, last))
        while True:
            if at == len(data_bytes):
                at, rounds = 0, rounds + 1
            at += 1
            if data_bytes[at - 1] == key:
                break
    check(rounds < marks, "%s: answers to more marks than were sent: %r" % (line, last))
    print("%s: %d MB flood taken in %.1f s while %d lines went out" %
          (line, FLOOD_BYTES >> 20, seconds, len(lines)))


def main():
    flood("tcp:127.0.0.1:0", 1)
    flood("telnet:127.0.0.1:0", 2)
    print("ok")
    return 0


sys.exit(main())
