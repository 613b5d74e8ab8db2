#!/usr/bin/python3
"""A caller on a UTF-8 terminal (pyte decoding UTF-8): the door's message framed in code
page 437 box drawing and blocks arrives as the right characters, colour sequences still
work, and a key typed as UTF-8 reaches the door. The same door without ,utf8 sends the code
page 437 bytes as they are. Both over the DOOR32.SYS socket (--com1=door32,utf8) and over a
TCP line (--com1=tcp:...,utf8)."""
import re
import socket

from harness import Caller, Door, Workspace, check, telnet_socket_pair, wait_for

BOX = "╔══════════╗\n║ ░▒▓█ Déjà ║\n╚══════════╝"


def door32_caller(ws, utf8):
    caller_end, door_end = telnet_socket_pair()
    ws.write_door32(2, door_end.fileno())
    line = "--com1=door32,utf8" if utf8 else "--com1=door32"
    door = Door(["--console=none", line, ws.config], ws.dir, pass_fds=[door_end.fileno()])
    door_end.close()
    return door, caller_end


def tcp_caller(ws):
    door = Door(["--console=none", "--com1=tcp:127.0.0.1:0,utf8", ws.config], ws.dir)
    # Connect only once the door listens (an early connect could meet itself).
    found = wait_for("the door to listen",
                     lambda: re.search(rb"waiting for a caller on [^\n]*:(\d+)\n", door.err))
    sock = socket.create_connection(("127.0.0.1", int(found.group(1))), timeout=10)
    sock.settimeout(None)  # the caller's reader blocks on the descriptor
    return door, sock


def expect_box(caller, label):
    for row in BOX.split("\n"):
        caller.wait_text(row)
    screen = caller.screen
    # The box's rows stand where the message is, in the door's colours (not the default).
    top = next(y for y, line in enumerate(screen.display) if "╔" in line)
    x = screen.display[top].index("╔")
    check(screen.buffer[top][x].fg != "default", "%s: the box has no colour" % label)


def main():
    ws = Workspace()
    ws.write_messages(BOX)
    try:
        # UTF-8 over the handed socket: box drawing, blocks and accents right.
        door, sock = door32_caller(ws, utf8=True)
        caller = Caller(fd=sock.fileno(), rows=25, utf8=True)
        expect_box(caller, "door32,utf8")
        check(b"\x1b[" in caller.raw, "the colour sequences are gone")
        check(re.search(rb"[\x80-\xff]", caller.raw.replace("╔".encode(), b"")) is not None,
              "nothing was UTF-8 encoded")
        caller.raw.decode("utf-8")  # every byte the caller got is well-formed UTF-8
        caller.send("é".encode())   # one key, typed as two bytes
        caller.wait_closed()
        check(door.wait() == 0, "exit status %s; %r" % (door.process.returncode, door.err))
        sock.close()

        # Without ,utf8 the same door sends code page 437 as it is.
        door, sock = door32_caller(ws, utf8=False)
        caller = Caller(fd=sock.fileno(), rows=25, utf8=False)
        expect_box(caller, "door32 as code page 437")
        check(b"\xc9\xcd\xcd" in caller.raw, "code page 437 bytes changed without ,utf8")
        caller.send(b"x")
        caller.wait_closed()
        check(door.wait() == 0, "exit status %s; %r" % (door.process.returncode, door.err))
        sock.close()

        # Any line kind takes the option: a TCP caller on a UTF-8 terminal.
        with open(ws.config, "w") as f:
            f.write("GAP\r\n%s\r\nfree\r\nfree\r\n0\r\n" % ("C:" + ws.dir.replace("/", "\\")))
        lines = ["COM1:", "38400", "8", "1"] + ["0"] * 5 + ["Tess Caller", "Here", "555"] \
            + ["0"] * 2 + ["10"] + ["0"] * 3 + ["60", "GR"] + ["0"] * 15 + ["Tess"]
        with open(ws.dir + "/DOOR.SYS", "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        door, sock = tcp_caller(ws)
        caller = Caller(fd=sock.fileno(), rows=25, utf8=True)
        expect_box(caller, "tcp,utf8")
        caller.send(b"q")
        caller.wait_closed()
        check(door.wait() == 0, "exit status %s; %r" % (door.process.returncode, door.err))
        sock.close()
    finally:
        ws.remove()
    print("PASS")


if __name__ == "__main__":
    main()
