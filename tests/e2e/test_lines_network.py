"""tcp: and telnet: lines with a caller on a socket: the door's exact bytes, the caller's keys,
XON/XOFF, DTR drop and the caller hanging up."""
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(__file__))
from harness import (BINARY, CARRIER_LOST, DO, DONT, ECHO, GREETING, IAC, NAWS, SB, SE, SGA,
                     TTYPE, WILL, Caller, check, ends_with_status, line_door, telnet_strip)

BURST = b"".join(b"burst line %04d\n\r" % i for i in range(2000)) + b"END\n\r"


def tcp_session():
    door = line_door("tcp:127.0.0.1:0")
    caller = Caller(door.listening_port())
    check(caller.read_until(GREETING) == GREETING, "tcp greeting %r" % caller.data)
    caller.take()

    # Keys reach door_getch as they are, CR and NUL and 0xFF included.
    caller.send(b"x\r\x00\xff\n")
    caller.read_until(b"[10]")
    check(caller.take() == b"[120][13][0][255][10]", "tcp keys")
    caller.send(b"f")
    caller.read_until(b"\xff")
    check(caller.take() == b"\xff", "0xFF goes out once on a raw line")

    # XOFF before the burst holds all of it; XON lets it go, nothing lost or reordered.
    caller.send(b"b\x13")
    check(caller.read_quiet(1.0) == b"", "output went on after XOFF")
    caller.send(b"\x11")
    caller.read_until(b"END\n\r", timeout=60)
    check(caller.take() == BURST, "the burst after XON")

    # The caller hangs up: lost carrier, the door's normal exit, status 0.
    caller.sock.close()
    ends_with_status(door, 0)
    check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message: %r" % door.err)


def tcp_dtr_drop():
    door = line_door("tcp:127.0.0.1:0")
    caller = Caller(door.listening_port())
    caller.read_until(GREETING)
    caller.send(b"h")  # door_hang_up: DTR dropped, the call ends
    caller.read_to_end()
    ends_with_status(door, 0)
    check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message after the hang-up")


def tcp_hang_up_while_held():
    """A caller who sent XOFF and then dropped the call does not leave the door waiting."""
    door = line_door("tcp:127.0.0.1:0")
    caller = Caller(door.listening_port())
    caller.read_until(GREETING)
    caller.send(b"b\x13")
    check(caller.read_quiet(0.5) == b"", "output went on after XOFF")
    caller.sock.close()
    ends_with_status(door, 0)
    check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message after XOFF and hang-up")


def telnet_caller_hangs_up():
    door = line_door("telnet:127.0.0.1:0")
    caller = Caller(door.listening_port())
    caller.read_until(GREETING)
    caller.send(b"k")
    caller.read_until(b"[107]")
    caller.sock.close()
    ends_with_status(door, 0)
    check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message on telnet")


def telnet_session():
    door = line_door("telnet:127.0.0.1:0")
    caller = Caller(door.listening_port())
    caller.read_until(b"READY")
    data, commands = telnet_strip(caller.data)
    check(commands[:4] == [(WILL, ECHO), (WILL, SGA), (WILL, BINARY), (DO, BINARY)],
          "telnet offers %r" % commands)
    # A client's answers and its own requests: accepted ones are not answered again,
    # the rest refused.
    caller.send(bytes([IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY, IAC, WILL, BINARY,
                       IAC, WILL, TTYPE, IAC, WILL, NAWS]))
    caller.read_until(GREETING)
    caller.read_until(bytes([IAC, DONT, NAWS]))
    data, commands = telnet_strip(caller.take())
    check(data == GREETING, "telnet greeting %r" % data)
    check(commands[4:] == [(DONT, TTYPE), (DONT, NAWS)], "answers %r" % commands[4:])

    # Keys: CR NUL and CR LF are one CR, IAC IAC one 0xFF, a window-size report mid-stream
    # is removed.
    caller.send(b"a\r\x00x\r\ny" + bytes([IAC, IAC]) +
                bytes([IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE]) + b"z\r")
    caller.read_until(b"[122][13]")
    check(caller.take() == b"[97][13][120][13][121][255][122][13]",
          "telnet keys %r" % caller.data)
    caller.send(b"f")
    caller.read_until(bytes([IAC, IAC]))
    check(caller.take() == bytes([IAC, IAC]), "0xFF doubled on telnet")

    caller.send(b"q")
    caller.read_to_end()
    # The last words, then the exit handler's colour reset.
    check(caller.data == b"BYE\n\r\x1b[0;37;40m", "telnet end %r" % caller.data)
    ends_with_status(door, 0)
    check(CARRIER_LOST not in door.stderr_text(), "carrier lost on a normal end")


def inherited_sockets():
    """fd:N and telnet-fd:N on a socket the BBS hands down: raw bytes on the one; on the other
    the BBS has negotiated already, so the door offers nothing and only answers."""
    for kind in ("fd", "telnet-fd"):
        door_end, caller_end = socket.socketpair()
        door = line_door("%s:%d" % (kind, door_end.fileno()), pass_fds=(door_end.fileno(),))
        door_end.close()
        caller = Caller(fd=caller_end.fileno())
        caller.read_until(GREETING)
        check(caller.take() == GREETING, "%s greeting %r" % (kind, caller.data))
        if kind == "fd":
            caller.send(b"\xff\r\x00")
            caller.read_until(b"[0]")
            check(caller.take() == b"[255][13][0]", "fd keys %r" % caller.data)
        else:
            caller.send(bytes([IAC, DO, SGA, IAC, WILL, NAWS]) + b"a\r\x00")
            caller.read_until(b"[13]")
            data, commands = telnet_strip(caller.take())
            check(data == b"[97][13]", "telnet-fd keys %r" % data)
            check(commands == [(WILL, SGA), (DONT, NAWS)], "telnet-fd answers %r" % commands)
        caller_end.close()
        ends_with_status(door, 0)
        check(CARRIER_LOST in door.stderr_text(), "no carrier-lost message on " + kind)


def main():
    tcp_session()
    tcp_dtr_drop()
    tcp_hang_up_while_held()
    telnet_session()
    telnet_caller_hangs_up()
    inherited_sockets()
    print("ok")


main()
