#!/usr/bin/python3
"""A telnet caller sends option changes that each need an answer (WILL and WONT BINARY, DO and
DONT ECHO, options the door refuses) and never reads: the door's memory stays flat, because it
stops reading once the answers it owes wait, and it still ends when the caller hangs up. On a
telnet line and on a telnet line to a UTF-8 caller."""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import (BINARY, DO, DONT, ECHO, IAC, NAWS, READY, TTYPE, WILL, WONT, Caller,
                     check, fault_door)

FLOOD_BYTES = 64 << 20  # today's door took all of it and owed as much back
ROOM_BYTES = 24 << 20   # what the door's memory may grow by: much less than the flood
TOGGLES = bytes([IAC, WONT, BINARY, IAC, WILL, BINARY, IAC, DONT, ECHO, IAC, DO, ECHO,
                 IAC, WILL, TTYPE, IAC, DO, NAWS])


def rss_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for %d" % pid)


def send_until_held(sock, total):
    """Sends the toggles until `total` bytes went or the door has taken nothing for a few
    seconds; returns how many went."""
    chunk = TOGGLES * (65536 // len(TOGGLES))
    sock.setblocking(False)
    sent, last_progress = 0, time.monotonic()
    while sent < total and time.monotonic() - last_progress < 3:
        try:
            sent += sock.send(chunk)
            last_progress = time.monotonic()
        except BlockingIOError:
            time.sleep(0.01)
    sock.setblocking(True)
    return sent


def flood(line):
    door = fault_door(line)
    caller = Caller(door.listening_port(), telnet=True)
    caller.read_until(READY)
    before = rss_bytes(door.process.pid)
    sent = send_until_held(caller.sock, FLOOD_BYTES)
    after = rss_bytes(door.process.pid)
    check(door.running(), "%s: the door ended during the flood: %r" % (line, door.err[-300:]))
    check(after - before < ROOM_BYTES,
          "%s: the door's memory grew from %d to %d KiB under %d KiB of option changes" %
          (line, before >> 10, after >> 10, sent >> 10))
    caller.sock.shutdown(socket.SHUT_RDWR)
    caller.sock.close()
    door.wait()
    print("%s: %d KiB sent before the door held it; memory %d -> %d KiB" %
          (line, sent >> 10, before >> 10, after >> 10))


def main():
    flood("telnet:127.0.0.1:0")
    flood("telnet:127.0.0.1:0,utf8")
    print("ok")
    return 0


sys.exit(main())
