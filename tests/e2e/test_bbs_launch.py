#!/usr/bin/python3
"""The door launched as Linux BBS hosts launch a native door, with the command lines of the
README's "Under your BBS" recipes, read from the README (the blocks after
`<!-- bbs-recipe: NAME -->`): each command line fits what its host keeps of one, and runs as
that host runs it, from the folder it starts doors in, with the drop file it writes and the
caller's line it hands over. In each the caller gets the daily message, its key (a sysop key's
escape sequence, which must stay the caller's) ends the door with status 0, a BBS that keeps
the caller's connection goes on with it, and the log shows the start and an end by the
caller's key with no sysop action between.

What each host does, from its own launching code:
- Synchronet (src/sbbs3/xtrn.cpp, external() on *nix; xtrn_sec.cpp writes DOOR32.SYS with
  comm type 2 and client_socket_dup, its loopback pass-through socket, main.cpp's input_thread
  and passthru_thread speaking telnet to the caller; scfg keeps the command line in
  cmd[LEN_CMD+1], 100 characters): the start-up directory, %n the node folder, %# the node
  number; DOOR.SYS for a Standard I/O program names COM1:.
- ENiGMA (core/abracadabra.js, core/door.js): cmd with args from {srvPort}, {dropFilePath} and
  {node}, in cwd, on a pseudo-terminal; io: socket listens and takes the door's connection.
- WWIV (bbs/chnedit.cpp: the Filename takes 79 characters, %R is DOOR.SYS's full path;
  bbs/exec_socket.cpp: the Listen Socket Port mode listens, %Z its port, pump_socket relays
  the caller's bytes): the chain runs from WWIV's own folder.
- Mystic (no source to read: D3 with %P the node's temp folder and %3 the node number, as
  the README has long had it): the caller on standard input and output, DOOR32.SYS comm
  type 0.
- Maximus (max/max_xtrn.c: Exec_Xtern passes Strip_Underscore(arg), one word whose `_` are
  blanks): DOOR.SYS with COM1:, written by Misc\DoorSys in Maximus's current folder, the
  caller on standard I/O.
- Magicka (src/doors.c: write_door32sys names gSocket, the caller's telnet socket; runexternal
  with Stdio = false runs system("COMMAND NODE SOCKET") from the BBS's folder)."""
import os
import pty
import re
import shlex
import socket
import subprocess
import tempfile
import threading

from harness import (SOURCE_DIR, ZELQUIN, Caller, Door, Failure, check, fail, wait_for,
                     work_dir)

F7 = b"\x1b[18~"  # a sysop key as a terminal sends it: the caller's key all the same
ALT_D = b"\x1bd"
RECIPE = re.compile(r"^<!-- bbs-recipe: (\S+) -->$")


def readme_recipes():
    """The block after each recipe mark of the README, by name."""
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    recipes = {}
    for i, line in enumerate(lines):
        mark = RECIPE.match(line.strip())
        if mark:
            check(lines[i + 1].startswith("```"), "README line %d: no block after it" % (i + 1))
            end = next(j for j in range(i + 2, len(lines)) if lines[j].startswith("```"))
            recipes[mark.group(1)] = "\n".join(lines[i + 2:end])
    return recipes


RECIPES = readme_recipes()


def field(name, pattern):
    """What `pattern` (one group) finds in the recipe `name`."""
    found = re.search(pattern, RECIPES[name], re.M)
    check(found, "recipe %s: %r not in %r" % (name, pattern, RECIPES[name]))
    return found.group(1)


def fits(name, command, limit):
    check(len(command) <= limit, "recipe %s: %d characters, more than the %d its host keeps: %r"
          % (name, len(command), limit, command))


class Bbs:
    """A BBS's folders: the door's own (the samples: ZELQUIN.DAT, door32.cfg and door.cfg),
    the host's own folder, node folders for the drop files, and the log."""

    def __init__(self):
        self.door_dir = work_dir("zq-bbs-door-")
        self.root = tempfile.mkdtemp(prefix="zq-bbs-")
        self.log = os.path.join(self.root, "zelquin.log")

    def localize(self, text):
        """A recipe's text with this BBS's paths in place of the README's."""
        text = re.sub(r"/[\w/]*/logs/zelquin\.log", lambda m: self.log, text)
        text = text.replace("/usr/bin/zelquin", ZELQUIN)
        text = re.sub(r"(?<![\w./-])zelquin(?= )", lambda m: ZELQUIN, text)
        text = text.replace("/opt/zelquin", self.door_dir)
        return re.sub(r"(?<![\w./-])/(magicka|max)(?=[/\s]|$)", lambda m: self.root, text)

    def node_dir(self, node):
        path = os.path.join(self.root, "node%d" % node)
        os.makedirs(path, exist_ok=True)
        return path

    def write_door32(self, folder, node, handle, name, comm_type=2, file="door32.sys"):
        lines = [str(comm_type), str(handle), "38400", "Harbor Lights BBS", "17", name,
                 name.split()[0], "50", "42", "1", str(node)]
        with open(os.path.join(folder, file), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def write_door_sys(self, folder, node, name, port="COM1:", rate=57600):
        lines = ["0"] * 36
        lines[0], lines[1], lines[3], lines[4] = port, str(rate), str(node), str(rate)
        lines[9], lines[10], lines[14], lines[18], lines[19] = name, "Harbor", "20", "60", "GR"
        lines[35] = name.split()[0]
        path = os.path.join(folder, "DOOR.SYS")
        with open(path, "w") as f:
            f.write("\r\n".join(lines) + "\r\n")
        return path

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
    """A TCP connection on loopback: the caller's (or the BBS's) end and the end the BBS hands
    the door (inheritable)."""
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        near = socket.create_connection(server.getsockname())
        far, _ = server.accept()
    os.set_inheritable(far.fileno(), True)
    return near, far


def launch(command, cwd, **options):
    """The door as a host runs a command line (split as its shell would) in `cwd`."""
    return Door(command[1:], cwd, program=command[0], **options)


def on_pipes(command, cwd):
    """The door with the caller on its standard input and output (pipes)."""
    door = launch(command, cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    return door, Caller(fd=door.process.stdout.fileno(), out_fd=door.process.stdin.fileno())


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


def synchronet_command(bbs, name, node):
    command = field(name, r"^Command Line +(.+)$")
    fits(name, command, 100)
    command = command.replace("%n", bbs.node_dir(node) + "/").replace("%#", str(node))
    return shlex.split(bbs.localize(command))


def synchronet_socket_io(bbs=None, node=1, name="Ingrid Solberg"):
    """Socket I/O: DOOR32.SYS in the node folder names the pass-through socket, standard input
    and output are /dev/null, the start-up directory is the door's folder. Synchronet speaks
    telnet to the caller, so the caller's bytes and the door's pass as they are."""
    bbs = bbs or Bbs()
    start = bbs.localize(field("synchronet", r"^Start-up Directory +(\S+)$"))
    synchronet, door_end = loopback_call()
    bbs.write_door32(bbs.node_dir(node), node, door_end.fileno(), name)
    door = launch(synchronet_command(bbs, "synchronet", node), start, pass_fds=[door_end.fileno()])
    door_end.close()
    return bbs, door, synchronet, Caller(fd=synchronet.fileno())


def synchronet():
    bbs, door, synchronet_end, caller = synchronet_socket_io()
    sees_the_daily_message_and_ends_on_its_key(caller, door, "Synchronet")
    logged_one_call(bbs, "Synchronet", 1, "Ingrid Solberg", "line=COM1 rate=38400")
    synchronet_end.close()


def synchronet_standard_io():
    """A Standard I/O program with a DOOR.SYS that names COM1:, as Synchronet writes it."""
    bbs = Bbs()
    bbs.write_door_sys(bbs.node_dir(4), 4, "Grace Hopper")
    start = bbs.localize(field("synchronet", r"^Start-up Directory +(\S+)$"))
    door, caller = on_pipes(synchronet_command(bbs, "synchronet-stdio", 4), start)
    sees_the_daily_message_and_ends_on_its_key(caller, door, "Synchronet standard I/O")
    logged_one_call(bbs, "Synchronet standard I/O", 4, "Grace Hopper", "line=COM1 rate=57600")


def enigma():
    """io: socket: the BBS listens on {srvPort}, starts the door under a pseudo-terminal in cwd
    with DOOR.SYS (COM1:, 57600) at {dropFilePath}, and the door connects back. The
    pseudo-terminal is not the sysop's: sysop keys typed there do nothing."""
    bbs = Bbs()
    dropfile = bbs.write_door_sys(bbs.node_dir(3), 3, "Ada Lovelace")
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    values = {"srvPort": str(server.getsockname()[1]), "dropFilePath": dropfile, "node": "3"}
    args = [re.sub(r"\{(\w+)\}", lambda m: values[m.group(1)], bbs.localize(a))
            for a in re.findall(r'"([^"]*)"', field("enigma", r"args: \[([^\]]*)\]"))]
    command = bbs.localize(field("enigma", r"^ *cmd: (\S+)$"))
    cwd = bbs.localize(field("enigma", r"^ *cwd: (\S+)$"))
    terminal = Terminal()
    door = Door(args, cwd, program=command, stdin=terminal.slave, stdout=terminal.slave)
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


def wwiv():
    """A chain in the Listen Socket Port mode, run from WWIV's own folder: WWIV listens on %Z
    and relays the caller; DOOR.SYS at %R."""
    bbs = Bbs()
    command = RECIPES["wwiv"].strip()
    fits("wwiv", command, 79)
    dropfile = bbs.write_door_sys(bbs.node_dir(5), 5, "Wayne Bell")
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    command = command.replace("%Z", str(server.getsockname()[1])).replace("%R", dropfile)
    door = launch(shlex.split(bbs.localize(command)), bbs.root)
    server.settimeout(30)
    call, _ = server.accept()
    server.close()
    caller = Caller(fd=call.fileno())
    sees_the_daily_message_and_ends_on_its_key(caller, door, "WWIV")
    caller.wait_closed()
    call.close()


def mystic():
    """D3 from Mystic's own folder, the caller on standard input and output, DOOR32.SYS in the
    node's temp folder saying comm type 0."""
    bbs = Bbs()
    temp = bbs.node_dir(6)
    bbs.write_door32(temp, 6, 0, "Mark Pryor", comm_type=0, file="DOOR32.SYS")
    data = RECIPES["mystic"].strip().replace("%P", temp + "/").replace("%3", "6")
    door, caller = on_pipes(shlex.split(bbs.localize(data)), bbs.root)
    sees_the_daily_message_and_ends_on_its_key(caller, door, "Mystic")
    logged_one_call(bbs, "Mystic", 6, "Mark Pryor", "line=COM1 rate=38400")


def maximus():
    """Xtern_Run's one word, its `_` blanks, after Misc\\DoorSys has written DOOR.SYS (COM1:)
    in Maximus's current folder; the caller on standard input and output."""
    bbs = Bbs()
    check(re.search(r"MEX +Misc\\DoorSys", RECIPES["maximus"]), "no Misc\\DoorSys linked first")
    word = field("maximus", r"Xtern_Run +(\S+)")
    bbs.write_door_sys(bbs.root, 7, "Scott Dudley")
    command = bbs.localize(word.replace("_", " ").replace("%k", "7"))
    door, caller = on_pipes(shlex.split(command), bbs.root)
    sees_the_daily_message_and_ends_on_its_key(caller, door, "Maximus")
    logged_one_call(bbs, "Maximus", 7, "Scott Dudley", "line=COM1 rate=57600")


def magicka():
    """Stdio = false: system("COMMAND NODE SOCKET") from the BBS's own folder, door32.sys in
    node<N>/ naming the caller's telnet socket, which Magicka keeps once the door ends."""
    bbs = Bbs()
    command = bbs.localize(field("magicka", r"^Command = (.+)$"))
    caller_end, bbs_end = loopback_call()
    bbs.write_door32(bbs.node_dir(2), 2, bbs_end.fileno(), "Magnus Carlsen")
    door = Door(["-c", "%s 2 %d" % (command, bbs_end.fileno())], bbs.root, program="/bin/sh",
                pass_fds=[bbs_end.fileno()])
    caller = Caller(fd=caller_end.fileno(), telnet=True)
    sees_the_daily_message_and_ends_on_its_key(caller, door, "Magicka")
    the_bbs_keeps_the_call(caller, bbs_end)
    logged_one_call(bbs, "Magicka", 2, "Magnus Carlsen", "line=COM1 rate=38400")
    caller_end.close()
    bbs_end.close()


def two_nodes_from_one_configuration():
    """Two callers at once on two Synchronet nodes: the same command line, configuration and
    log for both, only the node differs. Each door reads its own node's drop file."""
    bbs = Bbs()
    calls = {}
    for node, name in ((1, "Ann Node-One"), (2, "Bob Node-Two")):
        _, door, synchronet_end, caller = synchronet_socket_io(bbs, node, name)
        calls[node] = (name, door, synchronet_end, caller)
    for node, (name, door, synchronet_end, caller) in calls.items():
        caller.wait_text("Press any key to continue")
    wait_for("both nodes' start in the log",
             lambda: sum(" start " in l for l in bbs.log_lines()) == 2)
    for node, (name, door, synchronet_end, caller) in calls.items():
        sees_the_daily_message_and_ends_on_its_key(caller, door, "node %d" % node)
        logged_one_call(bbs, "node %d" % node, node, name, "line=COM1 rate=38400")
        synchronet_end.close()


def the_configurations_shown_are_the_samples():
    for name in ("door32.cfg", "door.cfg"):
        with open(os.path.join(SOURCE_DIR, "samples", name), newline="") as f:
            sample = f.read()
        check(sample == RECIPES[name].replace("\n", "\r\n") + "\r\n",
              "the README shows %r, samples/%s holds %r" % (RECIPES[name], name, sample))


def main():
    for test in (the_configurations_shown_are_the_samples, synchronet, synchronet_standard_io, enigma, wwiv, mystic, maximus, magicka,
                 two_nodes_from_one_configuration):
        test()
        print("ok: " + test.__name__)
    print("PASS")


if __name__ == "__main__":
    main()
