#!/usr/bin/python3
"""The greeter example's question (door_gets) answered over telnet from Debian's telnet client,
whose backspace key sends DEL (0x7F) as Linux telnet, PuTTY, xterm and tmux do: DEL erases the
last character on both screens and is not stored, backspace (8) still erases too."""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import (BUILD_DIR, SOURCE_DIR, Caller, Door, check, ends_with_status,
                     make_door_files, work_dir)

GREETER = os.path.join(BUILD_DIR, "tests", "greeter")

directory = work_dir("zq-greeter-")
shutil.copy(os.path.join(SOURCE_DIR, "examples", "greeter", "BULLETIN.TXT"), directory)
config = make_door_files(directory)
door = Door(["--console=none", "--com1=telnet:127.0.0.1:0", config], directory, program=GREETER)
caller = Caller.telnet_client(door.listening_port(), rows=24)
caller.wait_text("<N>onstop or <ENTER> for more?")
caller.send(b"N")
caller.wait_text("What is your favourite colour?")
caller.send(b"Grenn\x7f\x7f")  # the client's backspace key: DEL
caller.wait("the two letters erased", lambda: "colour? Gre" in caller.text()
            and "colour? Gren" not in caller.text())
caller.send(b"x\x08en\r")  # and a backspace (Ctrl-H)
caller.wait_text("Green is a fine colour, Test. Press any key...")
check("What is your favourite colour? Green\n" in caller.text(), caller.text())
caller.send(b"x")
ends_with_status(door, 0)
caller.close()
shutil.rmtree(directory, ignore_errors=True)
print("ok")
