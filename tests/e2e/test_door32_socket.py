#!/usr/bin/python3
"""The door started as a BBS of today starts it: DOOR32.SYS names a socket the door inherits
(no --com1 option), the caller on the other end sees the door and ends it with a
key. Then the handles that mean standard input and output (-1, and one never inherited), a
--com1 option that names the line instead, standard I/O on a terminal, handles that name the
door's own descriptors, and a caller the file calls local (comm type 0), who is on standard
I/O."""
import os
import subprocess

from harness import (ZELQUIN, Caller, Door, Pane, Workspace, check, telnet_socket_pair,
                            wait_for)


def door_on_pipes(ws):
    """The door with no console, its standard input and output the caller's pipes."""
    door = Door(["--console=none", ws.config], ws.dir, stdin=subprocess.PIPE,
                stdout=subprocess.PIPE)
    caller = Caller(fd=door.process.stdout.fileno(), out_fd=door.process.stdin.fileno(),
                    rows=25)
    return door, caller


def inherited_telnet_socket(ws):
    caller_end, door_end = telnet_socket_pair()
    ws.write_door32(2, door_end.fileno(), rate=0)
    door = Door(["--console=none", ws.config], ws.dir, pass_fds=[door_end.fileno()])
    door_end.close()  # only the door holds it now: its end of the call closes it
    caller = Caller(fd=caller_end.fileno(), rows=25)
    caller.wait_text("Zelquin Reader")
    caller.wait_text("Press any key to continue")
    caller.send(b"\xff")  # the handle's bytes as they are: 0xFF is a key like any other
    caller.wait_closed()
    check(door.wait() == 0, "exit status %s; stderr %r" % (door.process.returncode, door.err))
    check(b"not open" not in door.err and b"Invalid" not in door.err, door.err)
    caller_end.close()


def handles_meaning_standard_io(ws):
    for handle in ("-1", "77"):  # none, and one the door never inherited
        ws.write_door32(2, handle, rate=19200)
        door, caller = door_on_pipes(ws)
        caller.wait_text("Press any key to continue")
        caller.send(b"x")
        check(door.wait() == 0, "handle %s: exit status %s; stderr %r"
              % (handle, door.process.returncode, door.err))


def standard_io_on_a_terminal(ws):
    """A package that runs its doors on a pseudo-terminal: the door would take the terminal as
    the sysop's console, but the caller is there, so the console gives it up before the line
    takes it in raw mode (a key acts at once)."""
    ws.write_door32(2, -1)
    tmux = Pane("%s %s; echo STATUS=$?; sleep 30" % (ZELQUIN, ws.config), ws.dir)
    try:
        tmux.wait_text("Press any key to continue")
        tmux.keys("x")
        tmux.wait_text("STATUS=0")
    finally:
        tmux.close()


def com1_option_wins(ws):
    caller_end, door_end = telnet_socket_pair()
    other_caller, other_door = telnet_socket_pair()
    ws.write_door32(2, door_end.fileno())
    door = Door(["--console=none", "--com1=fd:%d" % other_door.fileno(), ws.config], ws.dir,
                pass_fds=[door_end.fileno(), other_door.fileno()])
    door_end.close()
    other_door.close()
    caller = Caller(fd=other_caller.fileno(), rows=25)
    caller.wait_text("Press any key to continue")
    caller_end.setblocking(False)
    try:
        check(caller_end.recv(100) == b"", "the DOOR32.SYS socket got bytes")
    except BlockingIOError:
        pass
    caller.send(b"x")
    check(door.wait() == 0, "exit status %s; stderr %r" % (door.process.returncode, door.err))
    caller_end.close()
    other_caller.close()


def the_doors_own_descriptors_are_no_handles(ws):
    """A handle that names a descriptor the door opened itself (its log, its monitor's
    listening socket) is none the door inherited: the caller is on standard I/O, with no word
    about the handle."""
    log = os.path.join(ws.dir, "door.log")
    monitor = os.path.join(ws.dir, "monitor.sock")
    for handle, kind in ((3, "the log"), (4, "the monitor's socket")):
        ws.write_door32(2, handle)
        door = Door(["--console=none", "--log=" + log, "--monitor=" + monitor, ws.config],
                    ws.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        caller = Caller(fd=door.process.stdout.fileno(), out_fd=door.process.stdin.fileno(),
                        rows=25)
        caller.wait_text("Press any key to continue")
        named = os.readlink("/proc/%d/fd/%d" % (door.process.pid, handle))
        check(named == log if handle == 3 else named.startswith("socket:"),
              "handle %d is %s, not %s" % (handle, named, kind))
        caller.send(b"x")
        check(door.wait() == 0, "%s: exit status %s; stderr %r"
              % (kind, door.process.returncode, door.err))
        check(b"DOOR32.SYS" not in door.err, "%s: stderr %r" % (kind, door.err))


def local_caller_on_standard_io(ws):
    """Comm type 0 from a BBS that starts a native door: the caller is on standard input and
    output. Standard input and output that are /dev/null cannot carry one: the door says so
    and ends with status 2."""
    ws.write_door32(0, 0)
    door, caller = door_on_pipes(ws)
    caller.wait_text("Press any key to continue")
    caller.send(b"x")
    check(door.wait() == 0, "exit status %s; stderr %r" % (door.process.returncode, door.err))
    door = Door(["--console=none", ws.config], ws.dir)
    check(door.wait() == 2, "on /dev/null: exit status %s" % door.process.returncode)
    check(b"is /dev/null" in door.err, "on /dev/null: stderr %r" % door.err)
    # Standard input closed at the start: the message, and nothing at all on standard output.
    closed = subprocess.run([ZELQUIN, "--console=none", ws.config], cwd=ws.dir,
                            preexec_fn=lambda: os.close(0), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60)
    check(closed.returncode == 2 and closed.stdout == b"" and
          closed.stderr.endswith(b"standard input is not open: give the caller's line with "
                                 b"--com1=LINE\n"),
          "standard input closed: status %s, out %r, err %r" % (
              closed.returncode, closed.stdout, closed.stderr))


def main():
    ws = Workspace()
    try:
        inherited_telnet_socket(ws)
        handles_meaning_standard_io(ws)
        standard_io_on_a_terminal(ws)
        com1_option_wins(ws)
        the_doors_own_descriptors_are_no_handles(ws)
        local_caller_on_standard_io(ws)
    finally:
        ws.remove()
    print("PASS")


if __name__ == "__main__":
    main()
