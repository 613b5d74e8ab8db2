"""Bytes per second from door_puts to a loopback TCP caller that reads as fast as it can.

Usage: python3 bench/line_throughput.py BUILD_DIR/bench/line_throughput
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from bench_lines_common import read_until, start_door

program = sys.argv[1] if len(sys.argv) > 1 else "build/bench/line_throughput"
runs = []
for _ in range(int(os.environ.get("RUNS", "3"))):
    door, caller = start_door(program)
    data = read_until(caller, b"START\n\r")
    started = time.monotonic()
    total = len(data.split(b"START\n\r", 1)[1])
    buffer = bytearray(1 << 20)
    while True:
        n = caller.recv_into(buffer)
        if not n:
            break
        total += n
    elapsed = time.monotonic() - started
    door.wait()
    runs.append(total / elapsed)
best = max(runs)
print("line throughput: %.2f MB/s from door_puts to a loopback tcp caller (%d bytes, best of %d)"
      % (best / 1e6, total, len(runs)))
print("  command: python3 bench/line_throughput.py %s" % program)
