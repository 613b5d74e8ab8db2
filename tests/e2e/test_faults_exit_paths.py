#!/usr/bin/python3
"""Endings that a held caller, a bad file or the sysop's shell must not stop, each run in a
real terminal: the door ends with the status the README gives, soon after the signal (the
bound here is generous for a loaded machine), and gives the terminal back as it found it.
  - XOFF from the caller, then F9: the exit routine's colour reset waits for XON; the BBS's
    SIGHUP still hangs up the line and the door ends. SIGINT instead ends it by itself, the
    caller's hold cut short.
  - A FIFO as the configuration or the drop file: refused at once as a file that cannot be
    opened, with no writer ever coming, and logged as such a failure is.
  - SIGINT while the sysop is in the shell: held, and the door ends with 130 when the shell
    does; a Ctrl-C typed in the shell is the shell's and leaves the door running.
  - A DOOR32.SYS handle that is no caller's line (a regular file, a FIFO, standard error):
    the caller is taken on standard input and output, and standard error says so."""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (ONE_EXIT, READY, Caller, Failure, TerminalDoor, check, exit_trace,
                     make_door_files)

def remote_door():
    """The fault door with the sysop's console and a caller on a TCP line, READY on both
    sides."""
    directory = tempfile.mkdtemp(prefix="zq-exit-paths-")
    door = TerminalDoor(["--console=tty", "--com1=tcp:127.0.0.1:0", make_door_files(directory)],
                        directory)
    try:
        door.caller = Caller(door.listening_port())
        door.caller.read_until(READY)
        door.pane.wait_text("READY")
    except Exception:
        door.close()
        raise
    return door


def xoff_in_the_exit_routine():
    def f9(door):
        door.caller.send(b"\x13")  # at the key wait
        door.caller.read_quiet(0.3)
        door.pane.keys("F9")
        door.caller.read_quiet(0.5)

    def sigint(door):
        door.caller.send(b"o\x13")  # output held from its first byte
        door.caller.read_quiet(0.5)
        door.signal(signal.SIGINT)

    for what, end, status, hang_up in [("F9", f9, 0, True),
                                       ("SIGINT", sigint, 128 + signal.SIGINT, False)]:
        door = remote_door()
        try:
            end(door)
            if hang_up:
                check(not door.ended(), "XOFF, %s: the door ended without XON" % what)
                door.signal(signal.SIGHUP)
            door.ends("XOFF, %s%s" % (what, ", then SIGHUP" if hang_up else ""), status)
            check(exit_trace(door) == ONE_EXIT, "%s: exit trace %r" % (what, exit_trace(door)))
        finally:
            door.close()


def fifo_as_a_file():
    for what, fifo, message in [("configuration", "door.cfg", "ERROR: Unable to open file:"),
                                ("drop file", "DOOR.SYS", "ERROR opening file:")]:
        directory = tempfile.mkdtemp(prefix="zq-exit-paths-")
        config = make_door_files(directory)
        os.unlink(os.path.join(directory, fifo))
        os.mkfifo(os.path.join(directory, fifo))
        log = os.path.join(directory, "log")
        door = TerminalDoor(["--console=tty", "--log=" + log, config], directory)
        try:
            door.ends("a FIFO as the " + what, 1)
            # Shown again on standard error once the terminal is given back.
            check(message.encode() in door.err, "a FIFO as the %s: standard error %r"
                  % (what, door.err))
            with open(log) as f:
                logged = f.read()
            check('failure message="%s' % message in logged, "the log: %r" % logged)
        finally:
            door.close()


def shell_prompt(door):
    door.pane.keys("M-d")
    door.wait_stderr(rb"SHELL\$")  # the shell prompts on its standard error, the door's


def leave_shell(door):
    door.pane.type("exit")
    door.pane.keys("Enter")


def sigint_under_the_shell():
    door = remote_door()
    try:
        shell_prompt(door)
        door.pane.keys("C-c")  # the shell's own
        door.signal(signal.SIGINT)
        time.sleep(0.3)
        check(not door.ended(), "the door ended under the sysop's shell")
        leave_shell(door)
        door.ends("SIGINT under the shell", 128 + signal.SIGINT)
        check(exit_trace(door) == ONE_EXIT, "exit trace %r" % exit_trace(door))
    finally:
        door.close()

    # A Ctrl-C typed in the shell alone leaves the door running after it.
    door = remote_door()
    try:
        shell_prompt(door)
        door.pane.keys("C-c")
        leave_shell(door)
        door.caller.send(b"x")
        door.caller.read_until(b"[120]")
        door.caller.send(b"q")
        door.caller.read_until(b"BYE")
        door.ends("Ctrl-C in the shell, then q", 0)
    finally:
        door.close()


def door32_handle_that_is_no_line():
    for what, handle, prefix in [("a regular file", 5, "5>>handle"), ("a FIFO", 5, "5<>handle"),
                                 ("standard error (a file)", 2, "")]:
        directory = tempfile.mkdtemp(prefix="zq-exit-paths-")
        handle_path = os.path.join(directory, "handle")
        if what == "a FIFO":
            os.mkfifo(handle_path)
        with open(os.path.join(directory, "DOOR32.SYS"), "w") as f:
            f.write("\r\n".join(["2", str(handle), "38400", "Test BBS", "1", "Test Caller",
                                 "Tester", "10", "60", "1", "1"]) + "\r\n")
        with open(os.path.join(directory, "door32.cfg"), "w") as f:
            f.write("DOOR32\n%s\nfree\nfree\n0\n" % directory)
        door = TerminalDoor(["door32.cfg"], directory, prefix)
        try:
            door.pane.wait(what + ": the caller on the terminal",
                           lambda: "READY" in door.pane.screen())
            door.pane.keys("q")
            door.ends("DOOR32.SYS handle %d, %s" % (handle, what), 0)
            check(b"not a caller's line" in door.err, "%s: stderr %r" % (what, door.err))
            if what == "a regular file":
                check(os.path.getsize(handle_path) == 0, "the door wrote into the file")
        finally:
            door.close()


def main():
    tests = [xoff_in_the_exit_routine, fifo_as_a_file, sigint_under_the_shell,
             door32_handle_that_is_no_line]
    chosen = [t for t in tests if not sys.argv[1:] or t.__name__ in sys.argv[1:]]
    failed = 0
    for test in chosen:
        try:
            test()
            print("ok: " + test.__name__)
        except Failure as failure:
            failed += 1
            print("FAIL: %s: %s" % (test.__name__, failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
