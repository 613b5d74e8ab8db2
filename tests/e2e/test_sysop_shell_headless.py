#!/usr/bin/python3
"""The sysop's shell runs only on the sysop's own terminal. A door with no terminal console
(started by a BBS, --monitor for a watcher) in each shape a BBS launches it: the caller's
socket on standard input and output (inetd-style, DOOR32.SYS naming it as 0 or as a copy on
descriptor 3, DOOR.SYS COM0:), on an inherited descriptor with /dev/null for standard input
and output, standard input and output as the BBS's pipes with the caller on descriptor 3 or on
a TCP line, and a terminal of the BBS's, the caller's itself or with the door connecting
back. The
watcher presses Alt-D; the door refuses it with a line on the watcher's bottom row and changes
nothing for the caller, who then types a command: no shell answers, on the caller's line or
on the BBS's pipes, and the caller's key ends the door with status 0."""
import os
import pty
import socket
import subprocess
import tempfile
import threading

from harness import (ZELQUIN, Caller, Door, Pane, Workspace, check, make_door_files,
                     telnet_socket_pair, wait_for)

COMMAND = b"echo X; id\n"
REFUSED = "no shell here"


class Output:
    """What the door writes on a pipe or terminal of the BBS's, read all along."""

    def __init__(self, fd):
        self.fd, self.data = fd, b""
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.data += chunk


def with_fd3(args, source_fd):
    """The door started by a shell that puts `source_fd` on descriptor 3, as a BBS does."""
    return ["-c", 'exec "$0" "$@" 3<&%d' % source_fd, ZELQUIN] + args


def launch(shape, ws, monitor):
    """Starts the door in `shape`: returns the door, the caller, the BBS's input (or None)
    and its output reader (or None), and what to close afterwards."""
    env = {"SHELL": "/bin/sh", "ENV": "/dev/null"}
    mon = "--monitor=" + monitor
    if shape in ("socket on 0/1, DOOR32.SYS handle 0", "socket on 0/1, DOOR32.SYS handle 3",
                 "socket on 0/1, DOOR.SYS COM0:"):
        caller_end, door_end = telnet_socket_pair()
        if shape.endswith("COM0:"):
            args = [mon, make_door_files(ws.dir, com="COM0:")]
        else:
            ws.write_door32(2, 3 if shape.endswith("3") else 0)
            args = [mon, ws.config]
        program, args = ("/bin/sh", with_fd3(args, 0)) if shape.endswith("3") else (ZELQUIN, args)
        door = Door(args, ws.dir, program=program, stdin=door_end, stdout=door_end, env=env)
        door_end.close()
        return door, Caller(fd=caller_end.fileno(), rows=25), None, None, [caller_end]
    if shape == "pipes, DOOR32.SYS handle 3":
        caller_end, door_end = telnet_socket_pair()
        ws.write_door32(2, 3)
        door = Door(with_fd3([mon, ws.config], door_end.fileno()), ws.dir, program="/bin/sh",
                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, pass_fds=[door_end.fileno()],
                    env=env)
        door_end.close()
        return (door, Caller(fd=caller_end.fileno(), rows=25), door.process.stdin,
                Output(door.process.stdout.fileno()), [caller_end])
    if shape == "/dev/null, DOOR32.SYS naming an inherited socket":
        caller_end, door_end = telnet_socket_pair()
        ws.write_door32(2, door_end.fileno())
        door = Door([mon, ws.config], ws.dir, pass_fds=[door_end.fileno()], env=env)
        door_end.close()
        return door, Caller(fd=caller_end.fileno(), rows=25), None, None, [caller_end]
    if shape == "a terminal of the BBS's, DOOR32.SYS comm type 0":
        master, slave = pty.openpty()
        ws.write_door32(0, 0)
        door = Door([mon, ws.config], ws.dir, stdin=slave, stdout=slave, env=env)
        os.close(slave)
        caller = Caller(fd=master, rows=25)
        return door, caller, None, None, [os.fdopen(master, "rb", buffering=0)]
    if shape == "pipes, tcp: line":
        args = ["--com1=tcp:127.0.0.1:0", mon, make_door_files(ws.dir)]
        door = Door(args, ws.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        return (door, Caller(door.listening_port(), rows=25), door.process.stdin,
                Output(door.process.stdout.fileno()), [])
    if shape == "a terminal of the BBS's, connect: line":
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        master, slave = pty.openpty()
        args = ["--com1=connect:127.0.0.1:%d" % server.getsockname()[1], mon,
                make_door_files(ws.dir)]
        door = Door(args, ws.dir, stdin=slave, stdout=slave, env=env)
        os.close(slave)
        server.settimeout(30)
        call, _ = server.accept()
        server.close()
        terminal = Output(master)
        bbs_in = os.fdopen(os.dup(master), "wb", buffering=0)
        return door, Caller(fd=call.fileno(), rows=25), bbs_in, terminal, [call, bbs_in]
    raise ValueError(shape)


SHAPES = ["socket on 0/1, DOOR32.SYS handle 0", "socket on 0/1, DOOR32.SYS handle 3",
          "socket on 0/1, DOOR.SYS COM0:", "/dev/null, DOOR32.SYS naming an inherited socket",
          "pipes, DOOR32.SYS handle 3", "pipes, tcp: line",
          "a terminal of the BBS's, DOOR32.SYS comm type 0",
          "a terminal of the BBS's, connect: line"]


def alt_d_from_the_watcher(shape):
    ws = Workspace()
    monitor = os.path.join(tempfile.mkdtemp(prefix="zelquin-monitor-"), "door.sock")
    door, caller, bbs_in, bbs_out, to_close = launch(shape, ws, monitor)
    watcher = None
    try:
        caller.wait_text("Press any key to continue")
        watcher = Pane("%s --watch=%s; sleep 30" % (ZELQUIN, monitor), ws.dir)
        watcher.wait_text("Press any key to continue")
        watcher.keys("M-d")
        wait_for(shape + ": the door to answer Alt-D",
                 lambda: REFUSED in watcher.screen() or b"Type EXIT" in door.err
                 or door.ended())
        refusal = watcher.screen()
        caller.send(COMMAND)
        if bbs_in is not None:
            try:
                bbs_in.write(COMMAND)
                bbs_in.flush()
            except BrokenPipeError:
                pass  # the caller's key has ended the door already: nothing reads the BBS's side

        def seen():
            caller.pump()
            return caller.raw + (bbs_out.data if bbs_out else b"") + door.err

        wait_for(shape + ": the door to end or a shell to answer",
                 lambda: door.ended() or b"uid=" in seen())
        check(b"uid=" not in seen(), "%s: a shell answered: %r" % (shape, seen()[-400:]))
        check(REFUSED in refusal, "%s: no refusal on the watcher:\n%s\nstderr %r"
              % (shape, refusal, door.err))
        check("dropped to DOS" not in caller.text(), shape + ": the caller was told of a shell")
        code = door.wait()
        check(code == 0, "%s: exit status %s; stderr %r" % (shape, code, door.err))
        print("ok: %s" % shape)
    finally:
        door.kill()
        if watcher:
            watcher.close()
        for item in to_close:
            item.close()
        ws.remove()


def main():
    for shape in SHAPES:
        alt_d_from_the_watcher(shape)
    print("PASS")


if __name__ == "__main__":
    main()
