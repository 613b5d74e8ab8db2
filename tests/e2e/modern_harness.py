"""Shared pieces of the end-to-end tests of the door as today's BBS packages start it: the
sample files in a scratch folder, a DOOR32.SYS naming a socket the door inherits, the caller
on the other end of that socket seen through pyte, and tmux for a sysop's terminal."""
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

import pyte

from lines_harness import check, dos_path, fail  # noqa: F401 (the tests take them from here)

BUILD_DIR = os.environ.get("BUILD_DIR", "build")
SOURCE_DIR = os.environ.get("SOURCE_DIR", ".")
ZELQUIN = os.path.abspath(os.environ.get("ZELQUIN", os.path.join(BUILD_DIR, "zelquin")))
ZELQUIN_DAT = os.path.join(os.path.dirname(ZELQUIN), "zelquin-dat")
SAMPLES = os.path.join(SOURCE_DIR, "samples")


def wait_for(what, predicate, timeout=10):
    """Polls predicate until it gives a true value; `what` (text, or a function giving it at
    the time of failure) says what was awaited."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.05)


class Workspace:
    """The samples copied to a scratch folder, with a DOOR32 configuration of its own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="zelquin-modern-")
        shutil.copytree(SAMPLES, self.dir, dirs_exist_ok=True)
        self.config = os.path.join(self.dir, "modern.cfg")
        with open(self.config, "w") as f:
            f.write("DOOR32\r\n%s\r\nfree\r\nfree\r\n0\r\n" % dos_path(self.dir))

    def write_door32(self, comm_type, handle, rate=0, name="Ingrid Solberg", emulation=1):
        lines = [str(comm_type), str(handle), str(rate), "Harbor Lights BBS", "17", name,
                 "Nightjar", "50", "42", str(emulation), "3"]
        with open(os.path.join(self.dir, "DOOR32.SYS"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def write_messages(self, text):
        """A ZELQUIN.DAT whose ten records all hold `text` (UTF-8, stored as code page 437),
        so that whichever the door picks shows it."""
        source = os.path.join(self.dir, "messages.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n%\n".join([text] * 10) + "\n")
        subprocess.run([ZELQUIN_DAT, "build", source, os.path.join(self.dir, "ZELQUIN.DAT")],
                       check=True, stdout=subprocess.DEVNULL)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Door:
    """The door started as a BBS starts it: its own folder, a handle it inherits, standard
    error collected."""

    def __init__(self, workspace, options, pass_fds=(), stdin=subprocess.DEVNULL,
                 stdout=subprocess.DEVNULL):
        self.process = subprocess.Popen(
            [ZELQUIN] + list(options) + [workspace.config], cwd=workspace.dir,
            pass_fds=pass_fds, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
        self.err = b""
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self):
        while True:
            data = os.read(self.process.stderr.fileno(), 4096)
            if not data:
                return
            self.err += data

    def wait(self, timeout=15):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the door did not end; standard error %r" % self.err)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class Caller:
    """The caller's terminal on a descriptor: what arrives is fed to pyte, 80 x 25, decoded as
    UTF-8 (a UTF-8 terminal) or as code page 437 (a PC's)."""

    def __init__(self, fd, utf8=False, out_fd=None):
        self.fd = fd
        self.out_fd = fd if out_fd is None else out_fd
        self.utf8 = utf8
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen) if utf8 else pyte.Stream(self.screen)
        self.raw = b""
        self.closed = False
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            with self.lock:
                if not data:
                    self.closed = True
                    return
                self.raw += data
                if self.utf8:
                    self.stream.feed(data)
                else:
                    self.stream.feed(data.decode("cp437"))

    def text(self):
        with self.lock:
            return "\n".join(self.screen.display)

    def wait_text(self, text, timeout=10):
        return wait_for(lambda: "%r on the caller's screen; it shows:\n%s\n(received %r)"
                        % (text, self.text(), self.raw[-400:]), lambda: text in self.text(),
                        timeout)

    def send(self, data):
        os.write(self.out_fd, data)

    def wait_closed(self, timeout=10):
        wait_for("the door to close the caller's line", lambda: self.closed, timeout)


class Tmux:
    """A sysop's terminal: tmux on a private server, 80 x 25."""

    def __init__(self, command, cwd):
        self.socket = os.path.join(tempfile.mkdtemp(prefix="zelquin-tmux-"), "tmux")
        self.run("new-session", "-d", "-x", "80", "-y", "25", "-c", cwd, command)

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), capture_output=True,
                              text=True)

    def screen(self):
        return self.run("capture-pane", "-p").stdout

    def wait_text(self, text, timeout=10):
        return wait_for(lambda: "%r in tmux; it shows:\n%s" % (text, self.screen()),
                        lambda: text in self.screen(), timeout)

    def keys(self, *keys):
        self.run("send-keys", *keys)

    def alive(self):
        return self.run("has-session").returncode == 0

    def close(self):
        self.run("kill-server")


def telnet_socket_pair():
    """The BBS's end (the caller's side, kept by the test) and the door's end (inherited)."""
    caller, door = socket.socketpair()
    os.set_inheritable(door.fileno(), True)
    return caller, door
