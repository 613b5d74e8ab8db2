"""The door server as systemd runs it, under systemd-socket-activate --accept: the installed
door and data, started by the service's own ExecStart line in its WorkingDirectory, with two
telnet callers at once, Debian's telnet client and PuTTY's plink, each in a terminal of its
own in its default mode. Each caller gets a door of its own, in character mode with the door's
echo, and each caller's key ends that caller's door only."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import Door, InstalledServer, Pane, check, free_port, wait_for

PROMPT = "Press any key to continue..."

units = InstalledServer("zelquin.socket", "zelquin@.service")
door_dir, command = units.door_dir, units.command

port = free_port()
server = Door(["--accept", "--listen=127.0.0.1:%d" % port] + command, door_dir,
              program="systemd-socket-activate")
server.wait_stderr(rb"Listening on 127\.0\.0\.1:%d" % port)


def door_pid(n):
    """The process ID of the n-th door the server started, once it has started it."""
    def pids():
        return re.findall(rb"Spawned .* as PID (\d+)", server.err)
    wait_for(lambda: "door %d to start; the server said %r" % (n, server.err),
             lambda: len(pids()) >= n)
    return pids()[n - 1]


def door_ended(pid):
    """The exit status of the door with that process ID, None while it runs."""
    match = re.search(rb"Child %s died with code (\d+)" % pid, server.err)
    return int(match.group(1)) if match else None


def ends_its_own_door(pane, key, pid, others):
    """A key without Enter ends the pane's door, status 0; the other doors go on."""
    pane.type(key)
    wait_for(lambda: "the door to end; the server said %r\nthe caller's screen:\n%s" % (
        server.err, pane.screen()), lambda: door_ended(pid) is not None)
    check(door_ended(pid) == 0, "the door ended with status %d" % door_ended(pid))
    pane.wait("the caller's client to end", pane.ended)
    for other in others:
        check(door_ended(other) is None, "door %s ended with another caller's key" % other)
    # The door's echo only: the key the client sent stands nowhere after the prompt.
    check(PROMPT in pane.text_rows(), "the key was echoed:\n" + pane.screen())


telnet = plink = None
try:
    telnet = Pane("telnet 127.0.0.1 %d" % port, door_dir)
    telnet.wait_text(PROMPT)
    first = door_pid(1)
    plink = Pane("plink -telnet -P %d 127.0.0.1" % port, door_dir)
    plink.wait_text(PROMPT)
    second = door_pid(2)
    check(first != second, "one door for both callers")

    # The telnet client's own account of the session.
    telnet.keys("C-]")
    telnet.wait_text("telnet>")
    telnet.type("status")
    telnet.keys("Enter")
    telnet.wait_text("Remote character echo")
    check("Operating in single character mode" in telnet.screen(), telnet.screen())

    ends_its_own_door(telnet, "q", first, [second])
    check(not plink.ended(), "plink ended with the telnet caller's door")
    ends_its_own_door(plink, "z", second, [])
finally:
    for pane in (telnet, plink):
        if pane:
            pane.close()
    server.close()
    units.remove()
print("ok")
