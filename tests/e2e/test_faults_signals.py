#!/usr/bin/python3
"""The BBS's signals, a table of the states the door may be in, the signals sent, the status it
ends with and the time it ends within: SIGHUP (SIGTERM five seconds later, as BBS packages
send them when a caller drops) at every point of a call ends it through its exit path with
status 0 before the SIGTERM is due; SIGINT while the caller holds output with XOFF ends it with
130 at once; SIGHUP and SIGTERM a moment apart while it is busy before its first carrier check
are one hang-up (0); a signal while a connect: line looks up its host (the resolver silent) or
connects (the backlog full), or a web or rlogin caller's handshake is half sent, ends the wait
at once with the signal's status; a SIGPIPE at the door's first step does not kill it, and the
log gets its end line. Then: door_hang_up, under the sysop's shell (it ends as soon as the
shell does), before the caller has connected (at once), and SIGPIPE sent or caused by a
reader that went away (never an ending)."""
import os
import platform
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import (FAULT_DOOR, ONE_EXIT, PROMPT, READY, Caller, SerialPair, TerminalDoor, check,
                     ended_through_exit_path, exit_trace, fail, fault_door, make_door_files,
                     wait_for)

SIGTERM_AFTER = 5.0  # as BBS packages send it
ENDS_WITHIN = 10.0  # far longer than any of these takes


def hup_then_term(door):
    """SIGHUP; SIGTERM once five seconds have passed and the door is still there. Returns the
    seconds from SIGHUP to the door's end, or None when it needed the SIGTERM."""
    started = time.monotonic()
    door.process.send_signal(signal.SIGHUP)
    try:
        door.process.wait(SIGTERM_AFTER)
        return time.monotonic() - started
    except subprocess.TimeoutExpired:
        door.process.send_signal(signal.SIGTERM)
        return None


# ---- The fault table: the state the door is in, the signals sent (with the seconds between
# them), the status it ends with, and the seconds it ends within (generous, only so that a door
# that does not end fails instead of hanging the run). Each start function brings a door to
# its state and returns it.

def on_tcp_line(bring=lambda caller: None, env=None):
    def start():
        door = fault_door("tcp:127.0.0.1:0", env=env)
        door.caller = Caller(door.listening_port())
        door.caller.read_until(READY)
        bring(door.caller)
        return door
    return start


def output_held(caller):
    caller.send(b"o\x13")
    caller.read_quiet(0.5)


def display_prompt(caller):
    caller.send(b"p")
    caller.read_until(PROMPT)


def chat(caller):
    caller.send(b"c")
    caller.read_until(b"Chat mode entered")


def busy_before_the_first_carrier_check():
    # Busy (as with a large drop file) for longer than the signals take, its line up.
    door = fault_door("tcp:127.0.0.1:0", env={"FAULT_BUSY_SECONDS": "3"})
    door.caller = Caller(door.listening_port())
    time.sleep(0.3)
    return door


class SilentResolver:
    """A name server that takes every query and answers none, for the door alone: the door
    runs in a mount namespace of its own where /etc/resolv.conf names it (one try, with a
    time-out longer than the door's own). None when no namespace can be made here."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="zq-resolver-")
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for last in range(2, 250):
            try:
                self.socket.bind(("127.0.0.%d" % last, 53))
                break
            except OSError:
                continue
        resolv = os.path.join(self.directory, "resolv.conf")
        with open(resolv, "w") as f:
            f.write("nameserver %s\noptions timeout:60 attempts:1\n" % self.socket.getsockname()[0])
        nsswitch = os.path.join(self.directory, "nsswitch.conf")
        with open(nsswitch, "w") as f:
            f.write("hosts: dns\n")
        self.wrapper = ["unshare", "-m", "sh", "-c",
                        "mount --bind %s /etc/resolv.conf && mount --bind %s /etc/nsswitch.conf"
                        ' && exec "$0" "$@"' % (resolv, nsswitch)]

    def usable(self):
        return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


def connect_line_looking_up():
    resolver = SilentResolver()
    if not resolver.usable():
        return None
    door = fault_door("connect:door-host.zelquin.example:2323", wrapper=resolver.wrapper)
    door.resolver = resolver
    time.sleep(1.0)  # the lookup waits for an answer that does not come
    return door


def full_backlog():
    """A host that listens and takes no call, its backlog full: a call's SYN is dropped."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    fillers = []
    for _ in range(2):
        filler = socket.socket()
        filler.setblocking(False)
        filler.connect_ex(listener.getsockname())
        time.sleep(0.1)
        fillers.append(filler)
    return listener, fillers


def connect_line_connecting(kind):
    def start():
        listener, fillers = full_backlog()
        door = fault_door("%s:127.0.0.1:%d" % (kind, listener.getsockname()[1]))
        door.held = (listener, fillers)
        time.sleep(1.0)
        return door
    return start


def in_a_handshake(kind, sent):
    """A web or rlogin caller connected on a socket pair that has sent only part of its HTTP
    request or rlogin handshake."""
    def start():
        caller, door_end = socket.socketpair()
        extra = [rlogin_template()] if kind == "rlogin-server:" else []
        door = fault_door(kind + str(door_end.fileno()), pass_fds=[door_end.fileno()],
                          extra=extra)
        door_end.close()
        caller.sendall(sent)
        door.held = caller
        time.sleep(0.3)
        return door
    return start


def rlogin_template():
    directory = tempfile.mkdtemp(prefix="zq-signals-")
    make_door_files(directory)
    return "--rlogin-template=" + os.path.join(directory, "DOOR.SYS")


# Well inside the 10 s a web request or rlogin handshake may take.
WITHIN_THE_HANDSHAKE = 5.0


# openat's number, which /proc/PID/syscall shows first while a process is in it.
OPENAT = {"x86_64": 257, "aarch64": 56}.get(platform.machine())


def stalled_at_its_first_step():
    # Its start held up at the first file it opens, its log (strace delays the system call),
    # as a loaded machine or a slow file system may: a signal then is the door's.
    if OPENAT is None or not shutil.which("strace") or subprocess.run(
            ["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True).returncode != 0:
        return None
    log = os.path.join(tempfile.mkdtemp(prefix="zq-signals-"), "door.log")
    stall = ["strace", "-qq", "-o", "/dev/null", "-P", log, "-e", "trace=openat",
             "-e", "inject=openat:delay_enter=1000000:when=1"]
    door = fault_door("tcp:127.0.0.1:0", wrapper=stall, extra=["--log=" + log])
    door.log = log
    door.signal_pid = wait_for("the door stalled opening its log",
                               lambda: stalled_child(door.process.pid))
    return door


def in_openat(pid):
    with open("/proc/%d/syscall" % pid) as f:
        return f.read().split()[0] == str(OPENAT)


def stalled_child(tracer):
    """The tracer's child that runs the fault door and is held at the entry of an openat: seen
    there twice, a moment apart, so not at one of the tracer's short stops at every call."""
    try:
        children = open("/proc/%d/task/%d/children" % (tracer, tracer)).read().split()
        for pid in map(int, children):
            if os.readlink("/proc/%d/exe" % pid) != os.path.realpath(FAULT_DOOR):
                continue
            if in_openat(pid):
                time.sleep(0.1)
                if in_openat(pid):
                    return pid
    except (OSError, IndexError):
        pass
    return None


STATES = [
    ("stalled at its first step", stalled_at_its_first_step, [signal.SIGPIPE, signal.SIGTERM],
     128 + signal.SIGTERM, ENDS_WITHIN),
    ("waiting for a key", on_tcp_line(), [signal.SIGHUP], 0, SIGTERM_AFTER),
    ("output held by XOFF", on_tcp_line(output_held), [signal.SIGHUP], 0, SIGTERM_AFTER),
    ("at a paged-display prompt", on_tcp_line(display_prompt), [signal.SIGHUP], 0,
     SIGTERM_AFTER),
    ("in a chat", on_tcp_line(chat), [signal.SIGHUP], 0, SIGTERM_AFTER),
    ("output held by XOFF", on_tcp_line(output_held), [signal.SIGINT], 128 + signal.SIGINT,
     ENDS_WITHIN),
    ("busy before its first carrier check", busy_before_the_first_carrier_check,
     [signal.SIGHUP, 0.3, signal.SIGTERM], 0, ENDS_WITHIN),
    ("busy before its first carrier check", busy_before_the_first_carrier_check,
     [signal.SIGTERM, 0.0, signal.SIGHUP], 0, ENDS_WITHIN),
    ("a connect: line looking up its host, the resolver silent", connect_line_looking_up,
     [signal.SIGTERM], 128 + signal.SIGTERM, ENDS_WITHIN),
    ("a telnet-connect: line connecting to a full backlog", connect_line_connecting(
        "telnet-connect"), [signal.SIGTERM], 128 + signal.SIGTERM, ENDS_WITHIN),
    ("a connect: line connecting to a full backlog", connect_line_connecting("connect"),
     [signal.SIGINT], 128 + signal.SIGINT, ENDS_WITHIN),
    ("an rlogin caller's handshake half sent", in_a_handshake("rlogin-server:", b"\0Jane"),
     [signal.SIGHUP], 128 + signal.SIGHUP, WITHIN_THE_HANDSHAKE),
    ("an rlogin caller's handshake half sent", in_a_handshake("rlogin-server:", b"\0Jane"),
     [signal.SIGTERM], 128 + signal.SIGTERM, WITHIN_THE_HANDSHAKE),
    ("a web caller's request half sent", in_a_handshake(
        "websocket-server:", b"GET / HTTP/1.1\r\n"), [signal.SIGTERM], 128 + signal.SIGTERM,
     WITHIN_THE_HANDSHAKE),
]


def the_fault_table():
    for state, start, signals, status, within in STATES:
        names = "+".join(signal.Signals(s).name for s in signals if isinstance(s, int))
        what = "%s, %s" % (state, names)
        door = start()
        if door is None:
            print("skipped (no strace or mount namespace here): " + what)
            continue
        try:
            started = time.monotonic()
            for step in signals:
                if isinstance(step, float):
                    time.sleep(step)
                elif door.ended():
                    fail("%s: ended before its signals; stderr %r" % (what, door.err))
                else:
                    os.kill(getattr(door, "signal_pid", door.process.pid), step)
            try:
                code = door.process.wait(within)
            except subprocess.TimeoutExpired:
                fail("%s: still running %.0f s after the signal; stderr %r" % (
                    what, within, door.err))
            seconds = time.monotonic() - started
            print("%s: status %d after %.3f s" % (what, code, seconds))
            check(code == status, "%s: status %d, expected %d; stderr %r" % (
                what, code, status, door.err))
            if hasattr(door, "log"):
                with open(door.log) as f:
                    logged = f.read()
                check(" end " in logged and logged.rstrip().endswith("status=%d" % status),
                      "%s: the log %r" % (what, logged))
            if door.caller is not None and b"READY" in door.caller.data:
                # A door that ran: its exit routines ran once, the serial driver gone.
                check(exit_trace(door) == ONE_EXIT, "%s: exit trace %r" % (what, exit_trace(door)))
            if status == 0 and door.caller is not None and b"READY" in door.caller.data:
                ended_through_exit_path(door, what)
        finally:
            door.close()


def during_door_hang_up():
    pair = SerialPair()
    door = fault_door("serial:" + pair.device)
    caller = Caller(fd=pair.fd)
    caller.read_until(READY)
    caller.send(b"h")
    time.sleep(0.5)  # door_hang_up waits for a carrier that this line keeps
    seconds = hup_then_term(door)
    check(seconds is not None, "SIGHUP during door_hang_up: still there at SIGTERM")
    print("SIGHUP during door_hang_up: gone after %.3f s" % seconds)
    ended_through_exit_path(door, "SIGHUP during door_hang_up")
    pair.hang_up()


def under_the_sysops_shell():
    # The door waits for the sysop's shell (on the sysop's terminal) whatever the BBS sends;
    # the pair of signals is one hang-up, and the door ends through its exit path once the
    # shell is left.
    directory = tempfile.mkdtemp(prefix="zq-signals-")
    door = TerminalDoor(["--console=tty", "--com1=tcp:127.0.0.1:0", make_door_files(directory)],
                        directory)
    try:
        caller = Caller(door.listening_port())
        caller.read_until(READY)
        door.pane.wait_text("READY")
        caller.send(b"s")
        door.wait_stderr(rb"SHELL\$")
        door.signal(signal.SIGHUP)
        time.sleep(0.2)
        door.signal(signal.SIGTERM)
        time.sleep(0.5)
        check(door.running(), "the door ended under the sysop's shell")
        door.pane.type("exit")
        door.pane.keys("Enter")
        door.ends("SIGHUP and SIGTERM under the shell", 0)
        check(exit_trace(door) == ONE_EXIT, "exit trace %r" % exit_trace(door))
    finally:
        door.close()


def before_the_caller_connects():
    # The door waits for its caller; the BBS gives up on the node: SIGHUP ends the wait and
    # the program by the signal (no door ran, so there is no exit path to take).
    for line in ("tcp:127.0.0.1:0", "telnet:127.0.0.1:0", "pty"):
        door = fault_door(line)
        door.wait_stderr(rb"COM1: (waiting for a caller|/dev/pts/)")
        seconds = hup_then_term(door)
        check(seconds is not None, "SIGHUP waiting for a caller on %s: still there at SIGTERM"
              % line)
        print("SIGHUP waiting for a caller on %s: gone after %.3f s" % (line, seconds))
        check(door.wait() == 128 + signal.SIGHUP, "%s: status %s" % (line, door.process.returncode))
        check(b"hung up while waiting for a caller" in door.stderr_text(),
              "%s: %r" % (line, door.err))
        check(exit_trace(door) == "", "%s: exit routines ran: %r" % (line, exit_trace(door)))


def sigpipe():
    # Sent: ignored, the door goes on.
    door = fault_door("tcp:127.0.0.1:0")
    caller = Caller(door.listening_port())
    caller.read_until(READY)
    for _ in range(3):
        door.process.send_signal(signal.SIGPIPE)
    time.sleep(0.3)
    caller.send(b"x")
    caller.read_until(b"[120]")
    check(door.running(), "SIGPIPE ended the door")
    caller.send(b"q")
    caller.read_until(b"BYE")
    code = door.wait()
    check(code == 0, "status %s after SIGPIPE" % code)

    # Caused: the door writes into a pipe nobody reads any more; that is a lost caller.
    door = fault_door("stdio", stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    caller = Caller(fd=door.process.stdout.fileno(), out_fd=door.process.stdin.fileno())
    caller.read_until(READY)
    door.process.stdout.close()
    caller.send(b"o")
    ended_through_exit_path(door, "writing to a closed pipe")


def main():
    the_fault_table()
    during_door_hang_up()
    under_the_sysops_shell()
    before_the_caller_connects()
    sigpipe()
    print("ok")
    return 0


sys.exit(main())
