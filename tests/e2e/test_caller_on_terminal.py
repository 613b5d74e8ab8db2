#!/usr/bin/python3
"""A BBS that runs the door on a pseudo-terminal as its standard input, output and error (in
cooked mode, the terminal its controlling one), with a drop file that calls the caller local:
DOOR32.SYS comm type 0, DOOR.SYS COM0:. That caller is remote on the terminal and reaches no
sysop key: ESC d (the shell key on a sysop's terminal) reaches no shell, the ESC is the
caller's key and ends the door with status 0. A LOCAL logon in a terminal still gives the
sysop the console and its keys, the shell among them."""
import fcntl
import os
import pty
import struct
import subprocess
import termios

from harness import ZELQUIN, Caller, Pane, Workspace, check, make_door_files


def on_own_terminal():
    # As a BBS's fork onto a pseudo-terminal: a session of its own, the terminal its own.
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def caller_on_pty(directory, config, what):
    host_side, door_side = pty.openpty()
    fcntl.ioctl(host_side, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    door = subprocess.Popen([ZELQUIN, config], cwd=directory, stdin=door_side,
                            stdout=door_side, stderr=door_side, preexec_fn=on_own_terminal)
    os.close(door_side)
    caller = Caller(fd=host_side, rows=25)
    try:
        caller.wait_text("Press any key to continue")
        check("Your expression for today is:" in caller.text(), what + ": no daily message")
        caller.send(b"\x1bd")
        caller.wait(what + ": the door to end or open a shell",
                    lambda: caller.closed or "Type EXIT" in caller.text())
        if not caller.closed:
            caller.send(b"id\r")
            caller.wait(what + ": the shell to answer", lambda: b"uid=" in caller.raw)
        check(b"uid=" not in caller.raw, "%s: the caller reached a shell: %r" % (what, caller.raw))
        status = door.wait(30)
        check(status == 0, "%s: exit status %s" % (what, status))
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
        os.close(host_side)


def sysop_at_a_local_logon(directory):
    pane = Pane("%s local.cfg LOCAL" % ZELQUIN, directory)
    try:
        pane.wait_text("Please enter your name:")
        pane.type("Ada Lovelace")
        pane.keys("Enter")
        pane.wait_text("Press any key to continue")
        pane.keys("M-d")
        pane.wait_text("Type EXIT to return to the door")
        pane.type("echo shell-$((6 * 7))")
        pane.keys("Enter")
        pane.wait_text("shell-42")
        pane.type("exit")
        pane.keys("Enter")
        pane.wait_text("Press any key to continue")
        pane.keys("x")
        check(pane.exit_status() == 0, "local logon: exit status %s" % pane.status())
    finally:
        pane.close()


def main():
    ws = Workspace()
    try:
        ws.write_door32(0, 0)
        caller_on_pty(ws.dir, ws.config, "DOOR32.SYS comm type 0")
        caller_on_pty(ws.dir, make_door_files(ws.dir, com="COM0:"), "DOOR.SYS COM0:")
        sysop_at_a_local_logon(ws.dir)
    finally:
        ws.remove()
    print("PASS")


if __name__ == "__main__":
    main()
