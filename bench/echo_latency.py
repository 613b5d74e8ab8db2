"""Median time from a caller's key to the door's echo on a loopback tcp: line.

Usage: python3 bench/echo_latency.py BUILD_DIR/bench/echo_latency [KEYS]
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from bench_lines_common import read_until, start_door

program = sys.argv[1] if len(sys.argv) > 1 else "build/bench/echo_latency"
keys = int(sys.argv[2]) if len(sys.argv) > 2 else 500
door, caller = start_door(program)
read_until(caller, b"READY\n\r")
times = []
for i in range(keys):
    key = b"abcdefghijklmnoprstuvwxyz"[i % 25:i % 25 + 1]  # every letter but q, which ends the door
    started = time.perf_counter()
    caller.sendall(key)
    read_until(caller, key)
    times.append(time.perf_counter() - started)
    time.sleep(0.002)  # the door idles between keys, as it does between a caller's keys
caller.sendall(b"q")
door.wait()
times.sort()
print("echo latency: median %.3f ms, 90th percentile %.3f ms over %d keys (loopback tcp)"
      % (statistics.median(times) * 1e3, times[int(len(times) * 0.9)] * 1e3, keys))
print("  command: python3 bench/echo_latency.py %s %d" % (program, keys))
