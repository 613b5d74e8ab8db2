"""Runs a benchmark door on a loopback tcp: line with a DOOR.SYS caller."""
import os
import re
import socket
import subprocess
import tempfile
import time


def start_door(program):
    directory = tempfile.mkdtemp(prefix="zelquin-bench-")
    lines = ["0"] * 36
    lines[0], lines[1], lines[3] = "COM1:", "115200", "1"
    lines[9], lines[18], lines[19], lines[35] = "Bench Caller", "60", "GR", "Bench"
    with open(os.path.join(directory, "DOOR.SYS"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    config = os.path.join(directory, "door.cfg")
    with open(config, "w") as f:
        f.write("GAP\nC:%s\nfree\nfree\n0\n" % directory.replace("/", "\\"))
    command = [os.path.abspath(program), "--console=none", "--com1=tcp:127.0.0.1:0", config]
    door = subprocess.Popen(command, stderr=subprocess.PIPE, cwd=directory)
    err = b""
    while True:
        chunk = door.stderr.readline()
        if not chunk:
            raise SystemExit("the door did not listen: %r" % err)
        err += chunk
        match = re.search(rb"waiting for a caller on [^\n]*:(\d+)", chunk)
        if match:
            break
    caller = socket.create_connection(("127.0.0.1", int(match.group(1))))
    caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return door, caller


def read_until(caller, text, data=b""):
    while text not in data:
        chunk = caller.recv(65536)
        if not chunk:
            raise SystemExit("the call ended before %r" % text)
        data += chunk
    return data
