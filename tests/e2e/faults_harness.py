"""Shared pieces of the fault tests: the fault door (tests/programs/fault_door.cpp) with its
exit trace, a caller on a serial line made of a socat terminal pair, the checks every ending
must pass, and a real terminal (tmux) for the runs with the sysop's console."""
import os
import re
import shlex
import socket
import subprocess
import tempfile
import time
import tty

from lines_harness import BUILD_DIR, CARRIER_LOST, Caller, Door, check, fail

FAULT_DOOR = os.path.join(BUILD_DIR, "tests", "fault_door")
READY = b"READY\n\r"
PROMPT = b"<N>onstop or <ENTER> for more? "
# What the exit routine registered before door_init writes when it runs after
# door_exit_handler removed the serial driver.
ONE_EXIT = "exit com_installed=0\n"


def show_text(lines=200):
    return "".join("show line %03d of the paged display\r\n" % i for i in range(lines))


class FaultDoor(Door):
    """The fault door with --console=none; its exit trace in a file of its own, SHOW.TXT and
    the shell's environment in place."""

    def __init__(self, line, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, extra=()):
        trace_dir = tempfile.mkdtemp(prefix="zelquin-faults-")
        self.trace = os.path.join(trace_dir, "trace")
        os.environ["FAULT_TRACE"] = self.trace
        os.environ["SHELL"] = "/bin/sh"
        super().__init__(line, program=FAULT_DOOR, stdin=stdin, stdout=stdout, extra=extra)
        with open(os.path.join(self.directory, "SHOW.TXT"), "w") as f:
            f.write(show_text())

    def trace_text(self):
        try:
            with open(self.trace) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def running(self):
        return self.process.poll() is None


def ended_through_exit_path(door, what, status=0):
    """Status `status`, the exit routines run once with door_exit_handler among them (its
    carrier-lost message exactly once, the serial driver removed), nothing else ending it."""
    code = door.wait(60)  # a sanitized door is slow to finish output into a dead line
    err = door.stderr_text()
    check(code == status, "%s: exit status %s, expected %s; stderr %r" % (what, code, status, err))
    check(err.count(CARRIER_LOST) == 1,
          "%s: carrier-lost message %d times: %r" % (what, err.count(CARRIER_LOST), err))
    check(door.trace_text() == ONE_EXIT, "%s: exit trace %r" % (what, door.trace_text()))
    check(b"ERROR" not in err and b"runtime error" not in err, "%s: stderr %r" % (what, err))


class SerialPair:
    """Two pseudo-terminals joined by socat: the door opens one as serial:DEVICE, the caller
    the other. Neither has modem lines, so only the caller leaving (socat stopped) ends the
    call; dropping DTR does not."""

    def __init__(self):
        directory = tempfile.mkdtemp(prefix="zelquin-serial-")
        self.device = os.path.join(directory, "door")
        far_end = os.path.join(directory, "caller")
        self.socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + self.device,
                                       "pty,raw,echo=0,link=" + far_end],
                                      stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (os.path.exists(self.device) and os.path.exists(far_end)):
            if time.monotonic() > deadline:
                fail("socat made no terminal pair")
            time.sleep(0.05)
        self.fd = os.open(far_end, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def hang_up(self):
        self.socat.kill()
        self.socat.wait()
        os.close(self.fd)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connect(port, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        try:
            return Caller(port)
        except OSError:
            if time.monotonic() > deadline:
                fail("nobody listens on port %d" % port)
            time.sleep(0.05)


class Pane:
    """One tmux server with one 80 x 25 window that runs a command in `directory` and then
    notes its exit status and the terminal's mode before and after it."""

    def __init__(self, command, directory, env=""):
        self.directory = directory
        self.socket = "zq-faults-%d-%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.conf = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
        self.conf.write("set -g default-terminal tmux-256color\nset -g history-limit 0\n")
        self.conf.close()
        env = "LANG=C.UTF-8 LC_ALL=C.UTF-8 SHELL=/bin/sh PS1='SHELL$ ' ENV=/dev/null " + env
        script = ("cd %s && stty -g > stty.before; %s %s; echo EXIT:$?; stty -g > stty.after; "
                  "sleep 600" % (shlex.quote(directory), env, command))
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "t",
                  "sh -c " + shlex.quote(script))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", self.conf.name, *args],
                              check=True, capture_output=True, text=True).stdout

    def keys(self, *keys):
        for k in keys:
            self.tmux("send-keys", "-t", "t", k)
            time.sleep(0.15)

    def text(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def flag(self, name):
        return self.tmux("display-message", "-p", "-t", "t", "#{%s}" % name).strip()

    def wait_for(self, predicate, what, timeout=15):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return
            time.sleep(0.05)
        fail("%s; the screen:\n%s" % (what, self.text()))

    def exit_status(self):
        m = re.search(r"^EXIT:(\d+)$", self.text(), re.M)
        return int(m.group(1)) if m else None

    def terminal_restored(self, what):
        """The program has ended; its terminal is as it found it."""
        self.wait_for(lambda: os.path.exists(os.path.join(self.directory, "stty.after")),
                      what + ": the shell after the door did not run")
        with open(os.path.join(self.directory, "stty.before")) as f:
            before = f.read()
        with open(os.path.join(self.directory, "stty.after")) as f:
            after = f.read()
        check(before == after, "%s: terminal modes %r, were %r" % (what, after, before))
        check(self.flag("alternate_on") == "0", what + ": still on the alternate screen")
        check(self.flag("cursor_flag") == "1", what + ": cursor hidden")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        os.unlink(self.conf.name)
