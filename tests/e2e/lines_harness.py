"""Shared pieces of the end-to-end tests of the lines: the door's files, the door process, a
caller on a socket, and a small telnet peer."""
import atexit
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BUILD_DIR = os.environ.get("BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
LINE_ECHO = os.path.join(BUILD_DIR, "tests", "line_echo")

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, NAWS, TTYPE = 0, 1, 3, 31, 24

GREETING = b"READY\n\r\x1b[0;1;33;44mcolour\x1b[0;37;40m\n\r"
CARRIER_LOST = b"\nCarrier Lost!!!!!\n\a\a"


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def dos_path(path):
    return "C:" + path.replace("/", "\\")


def make_door_files(directory, com="COM1:", rate=38400):
    """A GAP configuration and a DOOR.SYS for a caller with ANSI on COM1 at `rate`."""
    lines = ["0"] * 36
    lines[0], lines[1], lines[3] = com, str(rate), "1"
    lines[9], lines[10], lines[11] = "Test Caller", "Testville", "555-0100"
    lines[14], lines[18], lines[19], lines[35] = "10", "60", "GR", "Tester"
    with open(os.path.join(directory, "DOOR.SYS"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    config = os.path.join(directory, "door.cfg")
    with open(config, "w") as f:
        f.write("GAP\n%s\nfree\nfree\n0\n" % dos_path(directory))
    return config


_doors = []


@atexit.register
def _kill_doors():
    """A failed check leaves no door behind."""
    for process in _doors:
        if process.poll() is None:
            process.kill()


class Door:
    """The door running with --console=none; standard error (the local console) collected."""

    def __init__(self, line, program=LINE_ECHO, stdin=subprocess.DEVNULL,
                 stdout=subprocess.DEVNULL, com="COM1:", extra=(), pass_fds=()):
        self.directory = tempfile.mkdtemp(prefix="zelquin-lines-")
        config = make_door_files(self.directory, com=com)
        args = [program, "--console=none"]
        if line:
            args.append("--com1=" + line)
        args += list(extra) + [config]
        self.process = subprocess.Popen(args, stdin=stdin, stdout=stdout,
                                        stderr=subprocess.PIPE, cwd=self.directory,
                                        pass_fds=pass_fds)
        _doors.append(self.process)
        self.err = b""
        self.eof = False
        self.lock = threading.Condition()
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self):
        while True:
            data = os.read(self.process.stderr.fileno(), 4096)
            with self.lock:
                if not data:
                    self.eof = True
                    self.lock.notify_all()
                    return
                self.err += data
                self.lock.notify_all()

    def wait_stderr(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                match = re.search(pattern, self.err)
                if match:
                    return match
                left = deadline - time.monotonic()
                if left <= 0 or self.eof:
                    fail("no %r on the door's standard error; got %r" % (pattern, self.err))
                self.lock.wait(min(left, 0.2))

    def listening_port(self):
        return int(self.wait_stderr(rb"COM1: waiting for a caller on [^\n]*:(\d+)\n").group(1))

    def wait_path(self):
        return self.wait_stderr(rb"COM1: (/dev/pts/\d+)\n").group(1).decode()

    def wait(self, timeout=30):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the door did not end; standard error %r" % self.err)

    def stderr_text(self):
        """Everything the door wrote on standard error, once it has ended."""
        self.wait()
        with self.lock:
            while not self.eof:
                self.lock.wait(1)
            return self.err


class Caller:
    """A caller on a socket (or any descriptor), reading with time-outs."""

    def __init__(self, port=None, fd=None, out_fd=None):
        if fd is None:
            self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
            fd = self.sock.fileno()
        self.fd = fd
        self.out_fd = fd if out_fd is None else out_fd
        self.data = b""

    def send(self, data):
        os.write(self.out_fd, data)

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return None
        try:
            return os.read(self.fd, 65536)
        except OSError:
            return b""

    def read_until(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while text not in self.data:
            left = deadline - time.monotonic()
            chunk = self._read(left) if left > 0 else None
            if not chunk:
                fail("waited for %r; the caller has %r" % (text, self.data[-300:]))
            self.data += chunk
        return self.data

    def read_quiet(self, quiet):
        """What arrives until nothing has come for `quiet` seconds."""
        got = b""
        while True:
            chunk = self._read(quiet)
            if not chunk:
                self.data += got
                return got
            got += chunk

    def read_to_end(self, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            chunk = self._read(left) if left > 0 else None
            if chunk is None:
                fail("the door did not close the call")
            if chunk == b"":
                return self.data
            self.data += chunk

    def take(self):
        data, self.data = self.data, b""
        return data


def telnet_strip(data):
    """Splits what a telnet server sent into its data bytes and its commands (verb, option)."""
    out, commands, i = bytearray(), [], 0
    while i < len(data):
        b = data[i]
        if b != IAC:
            out.append(b)
            i += 1
        elif i + 1 < len(data) and data[i + 1] == IAC:
            out.append(IAC)
            i += 2
        elif i + 2 < len(data) and data[i + 1] in (WILL, WONT, DO, DONT):
            commands.append((data[i + 1], data[i + 2]))
            i += 3
        elif i + 1 < len(data) and data[i + 1] == SB:
            end = data.index(bytes([IAC, SE]), i)
            i = end + 2
        else:
            i += 2
    return bytes(out), commands


def ends_with_status(door, status=0):
    code = door.wait()
    check(code == status, "exit status %s, expected %s; stderr %r" % (code, status, door.err))
