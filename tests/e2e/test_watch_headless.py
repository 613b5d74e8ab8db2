#!/usr/bin/python3
"""A headless door (no console, its caller on an inherited telnet socket) started with
--monitor, and the sysop's terminal (tmux) attached with --watch: the watcher shows the
door's screen with its status bar, a second watcher is refused, the sysop takes a chat with
the caller through the watcher, detaches with Ctrl-] while the door carries on, and a new
watcher ends the door with F9. The socket is the user's alone (mode 0600)."""
import os
import socket
import stat
import subprocess
import tempfile
import time

from harness import ZELQUIN, Caller, Door, Pane, Workspace, check, telnet_socket_pair


def main():
    ws = Workspace()
    sock_dir = tempfile.mkdtemp(prefix="zelquin-monitor-")
    monitor = os.path.join(sock_dir, "node3.sock")
    caller_end, door_end = telnet_socket_pair()
    ws.write_door32(2, door_end.fileno(), rate=0)
    door = Door(["--console=none", "--monitor=" + monitor, ws.config], ws.dir,
                pass_fds=[door_end.fileno()])
    door_end.close()
    caller = Caller(fd=caller_end.fileno(), rows=25)
    tmux = None
    try:
        caller.wait_text("Press any key to continue")
        mode = os.stat(monitor).st_mode
        check(stat.S_ISSOCK(mode) and stat.S_IMODE(mode) == 0o600,
              "the monitor socket has mode %o" % mode)

        tmux = Pane("%s --watch=%s; sleep 30" % (ZELQUIN, monitor), ws.dir)
        tmux.wait_text("Press any key to continue")
        tmux.wait_text("Ingrid Solberg")  # the status bar
        tmux.wait_text("(38400)")

        second = subprocess.run([ZELQUIN, "--watch=" + monitor], capture_output=True, timeout=10)
        check(second.returncode == 1 and b"another watcher" in second.stderr,
              "a second watcher: status %s, %r" % (second.returncode, second.stderr))

        # The chat: F10 at the watcher, the sysop's words to the caller and the caller's back.
        tmux.keys("F10")
        caller.wait_text("Chat mode entered")
        tmux.wait_text("Chat mode entered")
        tmux.type("Hello from the sysop")
        caller.wait_text("Hello from the sysop")
        caller.send(b"Hi there sysop")
        tmux.wait_text("Hi there sysop")
        tmux.keys("Escape")
        caller.wait_text("Chat mode ended")

        # Detached: the door and its caller carry on.
        tmux.wait_text("Press any key to continue", timeout=10)
        tmux.keys("C-]")
        tmux.wait_text("detached from the door")
        check(door.process.poll() is None, "the door ended when the watcher left")
        check(not caller.closed, "the caller lost the line when the watcher left")

        # A watcher that vanishes mid-frame without a word changes nothing either.
        abrupt = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        abrupt.connect(monitor)
        abrupt.settimeout(10)
        first = abrupt.recv(3)
        check(first[:1] == b"S", "the door greeted a watcher with %r" % first)
        abrupt.close()
        time.sleep(0.5)
        check(door.process.poll() is None, "the door ended when a watcher vanished")
        check(not caller.closed, "the caller lost the line when a watcher vanished")

        # A new watcher attaches and F9 ends the door: status 0, the watcher says so.
        tmux.close()
        tmux = Pane("%s --watch=%s; sleep 30" % (ZELQUIN, monitor), ws.dir)
        tmux.wait_text("Ingrid Solberg")
        tmux.keys("F9")
        caller.wait_closed()
        check(door.wait() == 0, "exit status %s; stderr %r" % (door.process.returncode, door.err))
        tmux.wait_text("the door has ended")
        check(not os.path.exists(monitor), "the monitor socket was left behind")
    finally:
        door.kill()
        if tmux:
            tmux.close()
        ws.remove()
    print("PASS")


if __name__ == "__main__":
    main()
