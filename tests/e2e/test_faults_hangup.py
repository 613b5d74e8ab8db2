#!/usr/bin/python3
"""The caller hangs up at each point where the door may be: during output, while output is held
by XOFF, in a chat, at a prompt of the paged display, while the sysop is in the shell and
during door_hang_up. Each time the door ends with status 0 through its exit path, the exit
routines run once (door_exit_handler's carrier-lost message once, the driver removed), and in
a real terminal the terminal is given back as it was."""
import os
import shlex
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import (FAULT_DOOR, ONE_EXIT, PROMPT, READY, Caller, Pane, SerialPair, check,
                     ended_through_exit_path, fault_door, free_port, make_door_files, show_text)


# Each point: what the caller does to bring the door there (caller, door), then the hang-up.
def during_output(caller, door):
    caller.send(b"o")
    caller.read_until(b"output line 0100")


def during_xoff(caller, door):
    caller.send(b"o\x13")
    caller.read_quiet(0.5)  # what was on its way; then the door holds
    check(b"OUTPUT-END" not in caller.data, "XOFF did not hold the output")


def in_a_chat(caller, door):
    caller.send(b"c")
    caller.read_until(b"Chat mode entered")
    caller.send(b"hi")
    caller.read_until(b"i")  # echoed in the caller's colour


def at_a_display_prompt(caller, door):
    caller.send(b"p")
    caller.read_until(PROMPT)


# The sysop's shell needs the sysop's terminal: that point is in hang_up_in_a_terminal.
POINTS = [("during output", during_output), ("during XOFF", during_xoff),
          ("in a chat", in_a_chat), ("at a paged-display prompt", at_a_display_prompt)]


def hang_up_on_network_line():
    for what, bring in POINTS:
        door = fault_door("tcp:127.0.0.1:0")
        caller = Caller(door.listening_port())
        caller.read_until(READY)
        bring(caller, door)
        caller.sock.close()
        ended_through_exit_path(door, "hang-up " + what)


def hang_up_during_door_hang_up():
    # A serial line whose carrier only the caller ends: door_hang_up drops DTR and waits for
    # carrier to go, and the caller leaves during that wait.
    pair = SerialPair()
    door = fault_door("serial:" + pair.device)
    caller = Caller(fd=pair.fd)
    caller.read_until(READY)
    caller.send(b"h")
    time.sleep(1.0)
    check(door.running(), "door_hang_up ended before the caller left")
    pair.hang_up()
    ended_through_exit_path(door, "hang-up during door_hang_up")
    check(b"HUNG-UP" not in caller.data, "door_hang_up returned before the caller left")


def hang_up_in_a_terminal():
    """The same points with the sysop's console in tmux: chat and shell from the sysop's keys
    (F10, Alt-D), and the terminal as it was afterwards."""
    points = [("during output", during_output, None), ("during XOFF", during_xoff, None),
              ("in a chat", None, "F10"), ("at a paged-display prompt", at_a_display_prompt, None),
              ("while the sysop is in the shell", None, "M-d")]
    for what, bring, key in points:
        directory = tempfile.mkdtemp(prefix="zelquin-faults-tty-")
        config = make_door_files(directory)
        with open(os.path.join(directory, "SHOW.TXT"), "w") as f:
            f.write(show_text())
        trace = os.path.join(directory, "trace")
        port = free_port()
        pane = Pane("%s --console=tty --com1=tcp:127.0.0.1:%d %s" % (
            shlex.quote(FAULT_DOOR), port, config), directory, env={"FAULT_TRACE": trace})
        try:
            caller = Caller(port)
            caller.read_until(READY)
            pane.wait(what + ": READY on the local screen", lambda: "READY" in pane.screen())
            if bring:
                bring(caller, None)
            elif key == "F10":
                pane.keys("F10")
                caller.read_until(b"Chat mode entered")
            else:
                pane.keys("M-d")
                pane.wait("the shell's prompt", lambda: "SHELL$" in pane.screen())
            caller.sock.close()
            if key == "M-d":
                time.sleep(0.5)
                check(pane.status() is None, "the door ended under the sysop's shell")
                pane.type("exit")
                pane.keys("Enter")
            status = pane.exit_status()
            check(status == 0, "%s (terminal): status %s" % (what, status))
            with open(trace) as f:
                check(f.read() == ONE_EXIT, what + " (terminal): exit trace")
            pane.terminal_restored(what)
        finally:
            pane.close()


def main():
    if not os.access(FAULT_DOOR, os.X_OK):
        print("fault_door not built at " + FAULT_DOOR)
        return 1
    hang_up_on_network_line()
    hang_up_during_door_hang_up()
    hang_up_in_a_terminal()
    print("ok")
    return 0


sys.exit(main())
