"""Debian's telnet client against the door on a telnet: line, in a pseudo-terminal, its screen
rendered by pyte: a clean character-mode session with the door's echo only."""
import os
import pty
import select
import sys
import time

import pyte

sys.path.insert(0, os.path.dirname(__file__))
from lines_harness import Door, check, ends_with_status, fail

door = Door("telnet:127.0.0.1:0")
port = door.listening_port()
pid, fd = pty.fork()
if pid == 0:
    os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])

screen = pyte.Screen(80, 24)
stream = pyte.ByteStream(screen)
raw = b""


def screen_text():
    return "\n".join(line.rstrip() for line in screen.display)


def wait_for(text, timeout=30):
    global raw
    deadline = time.monotonic() + timeout
    while text not in screen_text():
        left = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(left, 0))
        if not ready:
            fail("telnet screen lacks %r:\n%s" % (text, screen_text()))
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""
        if not data:
            fail("telnet ended before %r:\n%s" % (text, screen_text()))
        raw += data
        stream.feed(data)


wait_for("colour")
os.write(fd, b"x")  # character mode: sent without Enter, echoed by the door alone
wait_for("[120]")
os.write(fd, b"\r")  # Enter: one CR for the door, whatever the client adds after it
wait_for("[13]")
time.sleep(0.3)
os.write(fd, b"q")
wait_for("BYE")
ends_with_status(door, 0)
wait_for("Connection closed by foreign host.")
text = screen_text()
check("colour\n[120][13]BYE" in text, "telnet session:\n%s" % text)
check(b"\xff" not in raw, "telnet commands reached the screen")
os.waitpid(pid, 0)
print(text)
print("ok")
