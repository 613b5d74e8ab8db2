#!/usr/bin/python3
"""The BBS's signals: SIGHUP, then SIGTERM five seconds later as BBS packages send them when a
caller drops. At every point the door may be (waiting for a key, output held by XOFF, a
paged-display prompt, a chat, door_hang_up) it is gone through its exit path, status 0, before
the SIGTERM is due; under the sysop's shell it ends as soon as the shell does; before its
caller has connected, the signal ends it at once. SIGPIPE, sent or caused by a reader that went
away, never ends the door."""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import (ONE_EXIT, PROMPT, READY, Caller, SerialPair, TerminalDoor, check,
                     ended_through_exit_path, exit_trace, fault_door, make_door_files)

SIGTERM_AFTER = 5.0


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


def on_network_line():
    def waiting(caller):
        pass

    def output_held(caller):
        caller.send(b"o\x13")
        caller.read_quiet(0.5)

    def display_prompt(caller):
        caller.send(b"p")
        caller.read_until(PROMPT)

    def chat(caller):
        caller.send(b"c")
        caller.read_until(b"Chat mode entered")

    for what, bring in [("waiting for a key", waiting), ("output held by XOFF", output_held),
                        ("at a paged-display prompt", display_prompt), ("in a chat", chat)]:
        door = fault_door("tcp:127.0.0.1:0")
        caller = Caller(door.listening_port())
        caller.read_until(READY)
        bring(caller)
        seconds = hup_then_term(door)
        check(seconds is not None, "SIGHUP %s: the door was still there at SIGTERM" % what)
        print("SIGHUP %s: gone after %.3f s" % (what, seconds))
        ended_through_exit_path(door, "SIGHUP " + what)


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
    on_network_line()
    during_door_hang_up()
    under_the_sysops_shell()
    before_the_caller_connects()
    sigpipe()
    print("ok")
    return 0


sys.exit(main())
