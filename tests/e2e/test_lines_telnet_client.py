"""Debian's telnet client against the door on a telnet: line, in a pseudo-terminal, its screen
rendered by pyte: a clean character-mode session with the door's echo only."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import Caller, check, ends_with_status, line_door

door = line_door("telnet:127.0.0.1:0")
caller = Caller.telnet_client(door.listening_port(), rows=24)
caller.wait_text("colour")
caller.send(b"x")  # character mode: sent without Enter, echoed by the door alone
caller.wait_text("[120]")
caller.send(b"\r")  # Enter: one CR for the door, whatever the client adds after it
caller.wait_text("[13]")
time.sleep(0.3)
caller.send(b"q")
caller.wait_text("BYE")
ends_with_status(door, 0)
caller.wait_text("Connection closed by foreign host.")
text = caller.text()
check("colour\n[120][13]BYE" in text, "telnet session:\n%s" % text)
check(b"\xff" not in caller.raw, "telnet commands reached the screen")
caller.close()
print(text)
print("ok")
