#!/usr/bin/python3
"""The door launched as Linux BBS hosts launch a native door, each shape as the host does it,
with the settings the README's "Under your BBS" gives: one configuration for every node, the
node's drop file in its own directory, the door's folder as the start-up directory (or none at
all), and the log. In each the caller gets the daily message, its key (a sysop key's escape
sequence, which must stay the caller's) ends the door with status 0, the BBS sees the door's
part of the call end, and the log shows the start and an end by the caller's key with no sysop
action between."""
import os
import pty
import shlex
import socket
import tempfile
import threading

from harness import ZELQUIN, Caller, Door, Failure, check, fail, wait_for, work_dir

F7 = b"\x1b[18~"  # a sysop key as a terminal sends it: the caller's key all the same
ALT_D = b"\x1bd"


class Bbs:
    """A BBS's folders: the door's own (the samples, ZELQUIN.DAT among them) with one
    configuration of `bbs_type` for every node, and node directories for the drop files."""

    def __init__(self, bbs_type):
        self.door_dir = work_dir("zq-bbs-door-")
        self.root = tempfile.mkdtemp(prefix="zq-bbs-")
        self.log = os.path.join(self.root, "zelquin.log")
        self.config = os.path.join(self.door_dir, "zelquin.cfg")
        with open(self.config, "w") as f:
            f.write("%s\r\nC:\\UNUSED\r\nfree\r\nfree\r\n0\r\n" % bbs_type)

    def node_dir(self, node):
        path = os.path.join(self.root, "node%d" % node)
        os.makedirs(path, exist_ok=True)
        return path

    def write_door32(self, node, handle, name):
        lines = ["2", str(handle), "38400", "Harbor Lights BBS", "17", name, name.split()[0],
                 "50", "42", "1", str(node)]
        with open(os.path.join(self.node_dir(node), "door32.sys"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def write_door_sys(self, node, name, port="COM1:", rate=57600):
        lines = ["0"] * 36
        lines[0], lines[1], lines[3], lines[4] = port, str(rate), str(node), str(rate)
        lines[9], lines[10], lines[14], lines[18], lines[19] = name, "Harbor", "20", "60", "GR"
        lines[35] = name.split()[0]
        with open(os.path.join(self.node_dir(node), "DOOR.SYS"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def log_lines(self):
        with open(self.log) as f:
            return f.read().splitlines()


class Terminal:
    """A pseudo-terminal for the door's standard input and output, its output read all along
    as the BBS's terminal library reads it."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        self.output = b""
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            self.output += data


def loopback_call():
    """A caller's TCP connection on loopback, as a BBS's telnet server holds it: the caller's
    end and the BBS's end (inheritable, for the door)."""
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        caller = socket.create_connection(server.getsockname())
        bbs_end, _ = server.accept()
    os.set_inheritable(bbs_end.fileno(), True)
    return caller, bbs_end


def sees_the_daily_message_and_ends_on_its_key(caller, door, what):
    try:
        caller.wait_text("Your expression for today is:")
        caller.wait_text("Press any key to continue")
    except Failure as failure:
        fail("%s: %s\nthe door's standard error: %r" % (what, failure, door.err))
    caller.send(F7)
    code = door.wait()
    check(code == 0, "%s: exit status %s; stderr %r" % (what, code, door.err))


def logged_one_call(bbs, what, node, caller_name, line):
    """The log of one door: its start on `node` with the caller's name and line, then an end by
    the caller's key; nothing of a sysop's."""
    lines = [l for l in bbs.log_lines() if " node=%d " % node in l]
    check(len(lines) == 2, "%s: log %r" % (what, bbs.log_lines()))
    check(' start bbs=' in lines[0] and 'caller="%s"' % caller_name in lines[0]
          and line in lines[0], "%s: start %r" % (what, lines[0]))
    check(" end how=key " in lines[1] and lines[1].endswith(" status=0"),
          "%s: end %r" % (what, lines[1]))


def the_bbs_keeps_the_call(caller, bbs_end):
    """The door leaves the socket to the BBS, which goes on with the caller."""
    bbs_end.sendall(b"\r\nBack at the main menu")
    caller.wait_text("Back at the main menu")


def synchronet_socket_io():
    """Synchronet, "Native Executable" with socket I/O: DOOR32.SYS in the node directory names
    the telnet socket the door inherits, standard input and output are /dev/null, the start-up
    directory is the door's folder; the command line gives %N and %#."""
    bbs = Bbs("DOOR32")
    sock, bbs_end = loopback_call()
    bbs.write_door32(1, bbs_end.fileno(), "Ingrid Solberg")
    door = Door(["--drop=" + bbs.node_dir(1), "--node=1", "--log=" + bbs.log, bbs.config],
                bbs.door_dir, pass_fds=[bbs_end.fileno()])
    caller = Caller(fd=sock.fileno(), telnet=True)
    sees_the_daily_message_and_ends_on_its_key(caller, door, "Synchronet")
    the_bbs_keeps_the_call(caller, bbs_end)
    logged_one_call(bbs, "Synchronet", 1, "Ingrid Solberg", "line=COM1 rate=38400")
    sock.close()
    bbs_end.close()


def enigma_socket_mode():
    """ENiGMA's abracadabra with io: socket: the BBS listens on {srvPort}, starts the door
    under a pseudo-terminal in the door's folder with DOOR.SYS (COM1:, 57600) in
    {dropFileDir}, and the door connects back. The pseudo-terminal is not the sysop's: sysop
    keys typed there do nothing."""
    bbs = Bbs("GAP")
    bbs.write_door_sys(3, "Ada Lovelace")
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    terminal = Terminal()
    args = ["--com1=connect:127.0.0.1:%d" % server.getsockname()[1],
            "--drop=" + bbs.node_dir(3) + "/", "--node=3", "--log=" + bbs.log, bbs.config]
    door = Door(args, bbs.door_dir, stdin=terminal.slave, stdout=terminal.slave)
    os.close(terminal.slave)
    server.settimeout(30)
    call, _ = server.accept()
    server.close()
    os.write(terminal.master, F7 + ALT_D + b"id\r")  # on the terminal ENiGMA gave the door
    caller = Caller(fd=call.fileno())
    sees_the_daily_message_and_ends_on_its_key(caller, door, "ENiGMA")
    caller.wait_closed()  # the BBS's side of the door's connection ends
    logged_one_call(bbs, "ENiGMA", 3, "Ada Lovelace", "line=COM1 rate=57600")
    check(b"uid=" not in caller.raw + terminal.output, "a shell answered")
    call.close()
    os.close(terminal.master)


def magicka_command_node_socket():
    """Magicka, a door with Stdio = false: system("COMMAND NODE SOCKET") from the BBS's own
    directory, no change of directory, door32.sys in node<N>/. The command is the wrapper
    script the README gives."""
    bbs = Bbs("DOOR32")
    script = os.path.join(bbs.door_dir, "zelquin-magicka")
    with open(script, "w") as f:
        f.write('#!/bin/sh\n# Magicka runs: COMMAND NODE SOCKET\n'
                'cd %s && exec %s --drop=%s/node"$1" --node="$1" --log=%s %s\n'
                % (shlex.quote(bbs.door_dir), shlex.quote(ZELQUIN), shlex.quote(bbs.root),
                   shlex.quote(bbs.log), shlex.quote(bbs.config)))
    os.chmod(script, 0o755)
    sock, bbs_end = loopback_call()
    bbs.write_door32(2, bbs_end.fileno(), "Magnus Carlsen")
    command = "%s %d %d" % (shlex.quote(script), 2, bbs_end.fileno())
    door = Door(["-c", command], bbs.root, program="/bin/sh", pass_fds=[bbs_end.fileno()])
    caller = Caller(fd=sock.fileno(), telnet=True)
    sees_the_daily_message_and_ends_on_its_key(caller, door, "Magicka")
    the_bbs_keeps_the_call(caller, bbs_end)
    logged_one_call(bbs, "Magicka", 2, "Magnus Carlsen", "line=COM1 rate=38400")
    sock.close()
    bbs_end.close()


def two_nodes_from_one_configuration():
    """Two callers at once on two nodes: the same command, configuration and log for both,
    only --drop and --node differ. Each door reads its own node's drop file."""
    bbs = Bbs("DOOR32")
    calls = {}
    for node, name in ((1, "Ann Node-One"), (2, "Bob Node-Two")):
        sock, bbs_end = loopback_call()
        bbs.write_door32(node, bbs_end.fileno(), name)
        door = Door(["--drop=" + bbs.node_dir(node), "--node=%d" % node, "--log=" + bbs.log,
                     bbs.config], bbs.door_dir, pass_fds=[bbs_end.fileno()])
        calls[node] = (name, sock, bbs_end, door, Caller(fd=sock.fileno(), telnet=True))
    for node, (name, sock, bbs_end, door, caller) in calls.items():
        caller.wait_text("Press any key to continue")
    wait_for("both nodes' start in the log",
             lambda: sum(" start " in l for l in bbs.log_lines()) == 2)
    for node, (name, sock, bbs_end, door, caller) in calls.items():
        sees_the_daily_message_and_ends_on_its_key(caller, door, "node %d" % node)
        the_bbs_keeps_the_call(caller, bbs_end)
        logged_one_call(bbs, "node %d" % node, node, name, "line=COM1 rate=38400")
        sock.close()
        bbs_end.close()


def main():
    for test in (synchronet_socket_io, enigma_socket_mode, magicka_command_node_socket,
                 two_nodes_from_one_configuration):
        test()
        print("ok: " + test.__name__)
    print("PASS")


if __name__ == "__main__":
    main()
