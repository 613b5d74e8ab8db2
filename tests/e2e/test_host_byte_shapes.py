#!/usr/bin/python3
"""Every byte value, 0 to 255, passes both ways unchanged on the line each BBS host really
hands its door, launched as that host launches it:
- Synchronet: DOOR32.SYS says comm type 2 ("telnet") and names its loopback pass-through
  socket, on which Synchronet itself has taken the caller's telnet commands out and escapes
  the door's 0xFF (src/sbbs3/main.cpp: input_thread and passthru_thread; xtrn_sec.cpp writes
  the file with client_socket_dup): the door takes the handle as it is, with no --com1;
- ENiGMA: `io: socket`, the door connects back to the port ENiGMA listens on and ENiGMA does
  the telnet (core/door.js: the caller's term piped to the connection, term.write for what
  comes back): --com1=connect:;
- Magicka: `Stdio = false` runs the door with the caller's own telnet socket, which door32.sys
  names (src/doors.c: write_door32sys, runexternal's system()): --com1=door32,telnet, the
  caller's telnet client escaping 0xFF both ways."""
import os
import socket

from harness import BUILD_DIR, Door, Workspace, check, make_door_files, wait_for, work_dir

BYTE_ECHO = os.path.join(BUILD_DIR, "tests", "byte_echo")
ALL = bytes(range(256))
IAC = b"\xff"


def read_until(sock, end, timeout=30):
    data = bytearray()
    sock.settimeout(timeout)

    def more():
        if end in data:
            return True
        chunk = sock.recv(4096)
        check(chunk, "the door closed the line; it sent %r" % bytes(data))
        data.extend(chunk)
        return end in data

    wait_for(lambda: "%r from the door; it sent %r" % (end, bytes(data)), more, timeout)
    return bytes(data)


def round_trip(door, sock, encode=lambda b: b, decode=lambda b: b):
    """The door's 256 values, then ours echoed back; `encode` and `decode` are the caller's
    side of the line's protocol. What follows the last mark (the door's colour reset at its
    end) is left out."""
    def upto(data, end):
        return data[:data.index(end) + len(end)]

    sent = upto(decode(read_until(sock, encode(b">>"))), b">>")
    check(sent == b"<<" + ALL + b">>", "the door sent %r" % sent)
    sock.sendall(encode(ALL))
    echoed = upto(decode(read_until(sock, encode(b"]]"))), b"]]")
    check(echoed == b"[[" + ALL + b"]]", "the door took %r" % echoed)
    code = door.wait()
    check(code == 0, "exit status %s; stderr %r" % (code, door.err))


def synchronet_pass_through():
    ws = Workspace()
    with socket.create_server(("127.0.0.1", 0)) as server:
        synchronet = socket.create_connection(server.getsockname())
        door_end, _ = server.accept()
    ws.write_door32(2, door_end.fileno(), rate=38400)
    door = Door(["--console=none", ws.config], ws.dir, program=BYTE_ECHO,
                pass_fds=[door_end.fileno()])
    door_end.close()
    round_trip(door, synchronet)
    synchronet.close()
    ws.remove()


def enigma_connect_back():
    directory = work_dir()
    make_door_files(directory)
    with socket.create_server(("127.0.0.1", 0)) as enigma:
        port = enigma.getsockname()[1]
        door = Door(["--console=none", "--com1=connect:127.0.0.1:%d" % port,
                     "--drop=" + os.path.join(directory, "DOOR.SYS"), "door.cfg"], directory,
                    program=BYTE_ECHO)
        enigma.settimeout(30)
        connection, _ = enigma.accept()
    round_trip(door, connection)
    connection.close()


def magicka_inherited_socket():
    ws = Workspace()
    caller, door_end = socket.socketpair()
    os.set_inheritable(door_end.fileno(), True)
    ws.write_door32(2, door_end.fileno(), rate=38400)
    door = Door(["--console=none", "--com1=door32,telnet", ws.config], ws.dir,
                program=BYTE_ECHO, pass_fds=[door_end.fileno()])
    door_end.close()
    round_trip(door, caller, encode=lambda b: b.replace(IAC, IAC * 2),
               decode=lambda b: b.replace(IAC * 2, IAC))
    caller.close()
    ws.remove()


def main():
    synchronet_pass_through()
    enigma_connect_back()
    magicka_inherited_socket()


if __name__ == "__main__":
    main()
