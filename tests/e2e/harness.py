"""The end-to-end tests' harness, both sides of the built door:
- the door's folder (work_dir, Workspace, make_door_files) and the door program (Door), run
  as a BBS runs it, headless or in the sysop's terminal, its standard error kept in a file;
- the sysop's terminal (Pane): tmux on a private server, keys typed with send-keys, the screen
  read with capture-pane into cells of characters and colours, the exit status, the tty's modes
  before and after, everything written to the terminal logged;
- the caller (Caller): a socket, pipe or terminal whose bytes are kept as they came and shown
  by an independent terminal emulator, pyte, with a BBS caller's habits;
- waiting (wait_for): every wait polls for a whole condition, and its failure shows what was
  there at that moment.
A failed check raises Failure; a door left running by one is killed when the test ends."""
import atexit
import collections
import os
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import tty

import pyte

BUILD_DIR = os.path.abspath(os.environ.get("BUILD_DIR", "build"))
SOURCE_DIR = os.path.abspath(os.environ.get("SOURCE_DIR", "."))
ZELQUIN = os.path.abspath(os.environ.get("ZELQUIN", os.path.join(BUILD_DIR, "zelquin")))
ZELQUIN_DAT = os.path.join(os.path.dirname(ZELQUIN), "zelquin-dat")
SAMPLES = os.path.join(SOURCE_DIR, "samples")
DATA = os.path.join(SOURCE_DIR, "tests", "e2e", "data")
LINE_ECHO = os.path.join(BUILD_DIR, "tests", "line_echo")
FAULT_DOOR = os.path.join(BUILD_DIR, "tests", "fault_door")
DOOR_ROWS = 23
TIMEOUT = 30  # generous: seven builds may share the machine

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, NAWS, TTYPE = 0, 1, 3, 31, 24

# What the line test program and the fault door send first, and the door's message when the
# caller has gone.
GREETING = b"READY\n\r\x1b[0;1;33;44mcolour\x1b[0;37;40m\n\r"
READY = b"READY\n\r"
PROMPT = b"<N>onstop or <ENTER> for more? "
CARRIER_LOST = b"\nCarrier Lost!!!!!\n\a\a"
# What the exit routine registered before door_init writes when it runs after
# door_exit_handler removed the serial driver.
ONE_EXIT = "exit com_installed=0\n"


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def check(condition, message):
    if not condition:
        raise Failure(message)


expect = check


def run_named(tests):
    """Runs each (name, test) in turn, printing ok or FAIL with the failure; the exit status:
    1 when any failed."""
    failed = 0
    for name, test in tests:
        try:
            test()
            print("ok: " + name)
        except Exception as failure:
            failed += 1
            print("FAIL: %s: %s" % (name, failure))
    return 1 if failed else 0


def wait_for(what, predicate, timeout=TIMEOUT, step=None, give_up=None):
    """Polls predicate until it gives a true value and returns that value. `what` (text, or a
    function giving it at the time of failure, so that it can show the screen then) says what
    was awaited. step(seconds) passes the time between polls (a sleep unless told, a caller's
    pump); give_up() ends the wait early when what is awaited can no longer come."""
    deadline = time.monotonic() + timeout
    step = step or time.sleep
    while True:
        value = predicate()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0 or (give_up is not None and give_up()):
            value = predicate()  # what arrived with the end
            if value:
                return value
            fail("waited for " + (what() if callable(what) else what))
        step(min(left, 0.05))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- The door's folder ---------------------------------------------------------------------

def recv_to_close(sock):
    """Every byte a socket gives until its other side closes."""
    data = b""
    while True:
        piece = sock.recv(65536)
        if not piece:
            return data
        data += piece


def dos_path(path):
    return "C:" + path.replace("/", "\\")


def work_dir(prefix="zq-e2e-"):
    """A fresh copy of samples/ to run the door in."""
    directory = tempfile.mkdtemp(prefix=prefix)
    shutil.copytree(SAMPLES, directory, dirs_exist_ok=True)
    return directory


def set_drop_line(path, number, text):
    """Replaces line `number` (from 1) of a text drop file, keeping its line end."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    end = b"\r" if lines[number - 1].endswith(b"\r") else b""
    lines[number - 1] = text.encode("cp437") + end
    with open(path, "wb") as f:
        f.write(b"\n".join(lines))


def make_door_files(directory, com="COM1:", rate=38400):
    """A GAP configuration and a DOOR.SYS for a caller with ANSI on COM1 at `rate`."""
    lines = ["0"] * 36
    lines[0], lines[1], lines[3] = com, str(rate), "1"
    lines[9], lines[10], lines[11] = "Test Caller", "Testville", "555-0100"
    lines[14], lines[18], lines[19], lines[35] = "10", "60", "GR", "Tester"
    with open(os.path.join(directory, "DOOR.SYS"), "w") as f:
        f.write("\r\n".join(lines) + "\r\n")
    config = os.path.join(directory, "door.cfg")
    with open(config, "w") as f:
        f.write("GAP\n%s\nfree\nfree\n0\n" % dos_path(directory))
    return config


class Workspace:
    """The samples copied to a scratch folder, with a DOOR32 configuration of its own."""

    def __init__(self):
        self.dir = work_dir("zq-modern-")
        self.config = os.path.join(self.dir, "modern.cfg")
        with open(self.config, "w") as f:
            f.write("DOOR32\r\n%s\r\nfree\r\nfree\r\n0\r\n" % dos_path(self.dir))

    def write_door32(self, comm_type, handle, rate=0, name="Ingrid Solberg", emulation=1):
        lines = [str(comm_type), str(handle), str(rate), "Harbor Lights BBS", "17", name,
                 "Nightjar", "50", "42", str(emulation), "3"]
        with open(os.path.join(self.dir, "DOOR32.SYS"), "w") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def write_messages(self, text):
        """A ZELQUIN.DAT whose ten records all hold `text` (UTF-8, stored as code page 437),
        so that whichever the door picks shows it."""
        source = os.path.join(self.dir, "messages.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n%\n".join([text] * 10) + "\n")
        subprocess.run([ZELQUIN_DAT, "build", source, os.path.join(self.dir, "ZELQUIN.DAT")],
                       check=True, stdout=subprocess.DEVNULL)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def telnet_socket_pair():
    """The BBS's end (the caller's side, kept by the test) and the door's end (inherited)."""
    caller, door = socket.socketpair()
    os.set_inheritable(door.fileno(), True)
    return caller, door


class SerialPair:
    """Two pseudo-terminals joined by socat: the door opens one as serial:DEVICE, the caller
    the other (`fd`, raw). Neither has modem lines, so only the caller leaving (socat
    stopped) ends the call; dropping DTR does not."""

    def __init__(self):
        directory = tempfile.mkdtemp(prefix="zq-serial-")
        self.device = os.path.join(directory, "door")
        far_end = os.path.join(directory, "caller")
        self.socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + self.device,
                                       "pty,raw,echo=0,link=" + far_end],
                                      stderr=subprocess.DEVNULL)
        wait_for("socat's terminal pair",
                 lambda: os.path.exists(self.device) and os.path.exists(far_end))
        self.fd = os.open(far_end, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def hang_up(self):
        self.socat.kill()
        self.socat.wait()
        os.close(self.fd)


# ---- The door ------------------------------------------------------------------------------

_doors = []


def unit_settings(path):
    """A systemd unit file's settings, each name with its values in order."""
    settings = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith(("#", ";", "[")):
                key, _, value = line.partition("=")
                settings.setdefault(key, []).append(value)
    return settings


class InstalledServer:
    """A door server's socket unit (Accept=yes) and service as the package has them, on this
    build's files installed under a prefix of the test's own: the service's folder and its
    ExecStart, with the units' /usr paths taken inside the prefix."""

    def __init__(self, socket_unit, service):
        units = os.path.join(SOURCE_DIR, "systemd")
        self.socket = unit_settings(os.path.join(units, socket_unit))
        self.service = unit_settings(os.path.join(units, service))
        check(self.socket["Accept"] == ["yes"], "%s: Accept=%s" % (socket_unit, self.socket["Accept"]))
        self.prefix = tempfile.mkdtemp(prefix="zq-installed-")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        self.door_dir = self.installed(self.service["WorkingDirectory"][0])
        self.command = [self.installed(a) if a.startswith("/") else a
                        for a in shlex.split(self.service["ExecStart"][0])]

    def installed(self, path):
        check(path.startswith("/usr/"), "the unit names %s outside /usr" % path)
        return os.path.join(self.prefix, path[len("/usr/"):])

    def remove(self):
        shutil.rmtree(self.prefix, ignore_errors=True)


@atexit.register
def _kill_doors():
    """A failed check leaves no door behind."""
    for door in _doors:
        door.kill()


def faketime_prefix(faketime):
    """What runs a shell command under libfaketime with its clock as `faketime` says. The
    library is preloaded ahead of a sanitized build's runtime, which then has to be told that
    this order is intended."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    asan = asan + ":verify_asan_link_order=0" if asan else "verify_asan_link_order=0"
    return "env ASAN_OPTIONS=%s faketime -f %s " % (shlex.quote(asan), shlex.quote(faketime))


class Door:
    """The door program started as a BBS starts it: `program` with `args` in the folder
    `cwd`, its standard error kept in a file. Headless it is a child process with the given
    standard input and output and inherited descriptors; with in_pane it runs in the sysop's
    terminal (self.pane, of `size`). `faketime` runs its clock under libfaketime; `prefix` is
    put before the command in the pane's shell. `caller`, when set, is closed with it."""

    def __init__(self, args, cwd, program=ZELQUIN, in_pane=False, stdin=subprocess.DEVNULL,
                 stdout=subprocess.DEVNULL, pass_fds=(), env=None, faketime=None, prefix="",
                 size=(80, 25)):
        self.directory = cwd
        self.stderr_file = os.path.join(tempfile.mkdtemp(prefix="zq-door-"), "stderr")
        self.process = self.pane = self.caller = None
        command = shlex.join([program] + list(args))
        if faketime:
            command = faketime_prefix(faketime) + command
        if in_pane:
            self.pane = Pane("%s%s 2>%s" % (prefix, command, shlex.quote(self.stderr_file)),
                             cwd, env=env, width=size[0], height=size[1])
        else:
            full_env = dict(os.environ)
            full_env.update(env or {})
            with open(self.stderr_file, "wb") as err:
                self.process = subprocess.Popen(
                    ["sh", "-c", "exec " + command] if faketime else [program] + list(args),
                    cwd=cwd, stdin=stdin, stdout=stdout, stderr=err, pass_fds=pass_fds,
                    env=full_env)
        _doors.append(self)

    @property
    def err(self):
        """What the door has written on standard error so far."""
        try:
            with open(self.stderr_file, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def ended(self):
        return self.pane.ended() if self.pane else self.process.poll() is not None

    def running(self):
        return not self.ended()

    def wait(self, timeout=TIMEOUT):
        """The exit status, once the door has ended."""
        if self.pane:
            return self.pane.exit_status(timeout)
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the door did not end; standard error %r" % self.err)

    def stderr_text(self):
        """Everything the door wrote on standard error, once it has ended."""
        self.wait()
        return self.err

    def wait_stderr(self, pattern, timeout=TIMEOUT):
        """The first match of the bytes pattern on the door's standard error."""
        return wait_for(lambda: "%r on the door's standard error; it has %r%s" % (
            pattern, self.err, "\nthe sysop's screen:\n" + self.pane.screen() if self.pane
            else ""), lambda: re.search(pattern, self.err), timeout, give_up=self.ended)

    def listening_port(self, com=1):
        return int(self.wait_stderr(
            rb"COM%d: waiting for a caller on [^\n]*:(\d+)\n" % com).group(1))

    def wait_path(self):
        return self.wait_stderr(rb"COM1: (/dev/pts/\d+)\n").group(1).decode()

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        if self.pane:
            self.pane.close()
        self.kill()
        if self.caller is not None:
            self.caller.close()


# Seconds a door may take to end after the signal on a loaded machine; it takes well under
# one.
ENDS_WITHIN = 10


class TerminalDoor(Door):
    """The fault door in the sysop's terminal, in `directory`, with its pid kept: `prefix`
    (redirections of the pane's shell) before it."""

    def __init__(self, args, directory, prefix=""):
        self.trace = os.path.join(directory, "trace")
        self.pid_file = os.path.join(directory, "door.pid")
        record_pid = "echo $$ > %s; exec \"$0\" \"$@\"" % shlex.quote(self.pid_file)
        super().__init__(args, directory, program=FAULT_DOOR, in_pane=True,
                         env={"FAULT_TRACE": self.trace, "SHELL": "/bin/sh"},
                         prefix="%s sh -c %s " % (prefix, shlex.quote(record_pid)))

    def signal(self, signo):
        pid = wait_for("the door's pid", lambda: os.path.exists(self.pid_file) and
                       open(self.pid_file).read().strip())
        os.kill(int(pid), signo)

    def ends(self, what, status):
        """The door ends with `status` within the bound; the terminal is as it was."""
        started = time.monotonic()
        code = self.pane.exit_status(ENDS_WITHIN)
        print("%s: ended after %.2f s, status %d" % (what, time.monotonic() - started, code))
        check(code == status, "%s: status %d, expected %d; stderr %r" % (
            what, code, status, self.err))
        self.pane.terminal_restored(what)

    def kill(self):
        try:
            os.kill(int(open(self.pid_file).read()), signal.SIGKILL)
        except (OSError, ValueError):
            pass


def line_door(line, program=LINE_ECHO, com="COM1:", extra=(), wrapper=(), **options):
    """A door with --console=none in a folder of its own with a GAP configuration and a
    DOOR.SYS, its COM1 on `line` (none when it is empty); `wrapper`, a command that runs
    it (as `strace ...` or `unshare ...`), before it."""
    directory = tempfile.mkdtemp(prefix="zq-lines-")
    config = make_door_files(directory, com=com)
    args = ["--console=none"] + (["--com1=" + line] if line else []) + list(extra) + [config]
    if wrapper:
        return Door(list(wrapper[1:]) + [program] + args, directory, program=wrapper[0],
                    **options)
    return Door(args, directory, program=program, **options)


def show_text(lines=200):
    return "".join("show line %03d of the paged display\r\n" % i for i in range(lines))


def fault_door(line, env=None, **options):
    """The fault door (tests/programs/fault_door.cpp) on `line`, its exit trace in a file of
    its own, SHOW.TXT in place and /bin/sh as the shell (`env` added to its environment)."""
    trace = os.path.join(tempfile.mkdtemp(prefix="zq-faults-"), "trace")
    env = dict(env or {}, FAULT_TRACE=trace, SHELL="/bin/sh")
    door = line_door(line, program=FAULT_DOOR, env=env, **options)
    door.trace = trace
    with open(os.path.join(door.directory, "SHOW.TXT"), "w") as f:
        f.write(show_text())
    return door


def exit_trace(door):
    """The fault door's exit trace: the exit routines that ran."""
    try:
        with open(door.trace) as f:
            return f.read()
    except FileNotFoundError:
        return ""


def ends_with_status(door, status=0):
    code = door.wait()
    check(code == status, "exit status %s, expected %s; stderr %r" % (code, status, door.err))


def ended_through_exit_path(door, what, status=0):
    """Status `status`, the exit routines run once with door_exit_handler among them (its
    carrier-lost message exactly once, the serial driver removed), nothing else ending it."""
    code = door.wait(60)  # a sanitized door is slow to finish output into a dead line
    err = door.stderr_text()
    check(code == status, "%s: exit status %s, expected %s; stderr %r" % (what, code, status, err))
    check(err.count(CARRIER_LOST) == 1,
          "%s: carrier-lost message %d times: %r" % (what, err.count(CARRIER_LOST), err))
    check(exit_trace(door) == ONE_EXIT, "%s: exit trace %r" % (what, exit_trace(door)))
    check(b"ERROR" not in err and b"runtime error" not in err, "%s: stderr %r" % (what, err))


def remote_door(workdir, config, program=ZELQUIN, line="tcp", com=1, args=(), faketime=None,
                telnet_client=False, prefix="", size=(80, 25)):
    """A door in the sysop's terminal (--console=tty: the sysop watching the call) with its COM
    port on a tcp: or telnet: line and a caller connected to it (door.caller): pyte on the socket, or Debian's telnet client."""
    door = Door(["--console=tty", "--com%d=%s:127.0.0.1:0" % (com, line), config] + list(args),
                workdir,
                program=program, in_pane=True, faketime=faketime, prefix=prefix, size=size)
    try:
        port = door.listening_port(com)
        if telnet_client:
            door.caller = Caller.telnet_client(port)
        else:
            door.caller = Caller(port, telnet=(line == "telnet"))
    except Exception:
        door.close()
        raise
    return door


# ---- What a terminal shows -----------------------------------------------------------------

# ANSI colour numbers to the PC's: red and blue change places, and so do yellow and cyan.
PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]
PYTE_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]

# One cell as the eye sees it: the character, its PC foreground and background colours (0 to
# 15; a terminal's default colours count as 7 on 0) and blinking. A blank shows no foreground
# and does not blink, so those are None for it.
Cell = collections.namedtuple("Cell", "ch fg bg blink")

# One cell as the terminal was told to draw it: the character, the ANSI colour numbers (0 to
# 7, 8 to 15 for the bright ones, 16 up from the 256; None for the default) and renditions.
SgrCell = collections.namedtuple("SgrCell", "ch fg bg bold blink underline reverse hidden")
_SGR_RESET = dict(fg=None, bg=None, bold=False, blink=False, underline=False, reverse=False,
                  hidden=False)
_SGR_FLAGS = {1: ("bold", True), 22: ("bold", False), 5: ("blink", True), 25: ("blink", False),
              4: ("underline", True), 24: ("underline", False), 7: ("reverse", True),
              27: ("reverse", False), 8: ("hidden", True), 28: ("hidden", False)}


def make_cell(ch, fg, bg, blink):
    fg = 7 if fg is None else fg
    bg = 0 if bg is None else bg
    if ch == " ":
        return Cell(" ", None, bg, None)
    return Cell(ch, fg, bg, bool(blink))


def row_text(row):
    return "".join(cell.ch for cell in row).rstrip()


def parse_sgr_capture(text, width=80, height=25):
    """Rows of SgrCells from `tmux capture-pane -p -e -N`: text with SGR sequences whose state
    carries on from row to row."""
    sgr = dict(_SGR_RESET)
    rows = []
    for line in text.split("\n")[:height]:
        cells = []
        for match in re.finditer(r"\x1b\[([0-9;:]*)m|([^\x1b])", line):
            if match.group(2) is not None:
                cells.append(SgrCell(match.group(2), **sgr))
                continue
            params = [int(p) if p else 0 for p in re.split("[;:]", match.group(1) or "0")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    sgr = dict(_SGR_RESET)
                elif p in _SGR_FLAGS:
                    key, on = _SGR_FLAGS[p]
                    sgr[key] = on
                elif 30 <= p <= 37 or 40 <= p <= 47:
                    sgr["fg" if p < 40 else "bg"] = p % 10
                elif 90 <= p <= 97 or 100 <= p <= 107:
                    sgr["fg" if p < 100 else "bg"] = p % 10 + 8
                elif p in (39, 49):
                    sgr["fg" if p == 39 else "bg"] = None
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    sgr["fg" if p == 38 else "bg"] = params[i + 2]
                    i += 2
                i += 1
        cells = cells[:width]
        cells += [SgrCell(" ", **_SGR_RESET)] * (width - len(cells))
        rows.append(cells)
    while len(rows) < height:
        rows.append([SgrCell(" ", **_SGR_RESET)] * width)
    return rows


def pc_colour(ansi):
    """The PC colour of an ANSI colour number; None for the default and the 256 colours."""
    if ansi is None or ansi >= 16:
        return None
    return PC_COLOUR[ansi % 8] + (8 if ansi >= 8 else 0)


def parse_capture(text, width=80, height=25):
    """Rows of Cells (as the eye sees them, in PC colours; bold brightens a foreground) from
    `tmux capture-pane -p -e -N`."""
    rows = []
    for row in parse_sgr_capture(text, width, height):
        cells = []
        for c in row:
            fg = pc_colour(c.fg)
            if c.bold and fg is not None and fg < 8:
                fg += 8
            cells.append(make_cell(c.ch, fg, pc_colour(c.bg), c.blink))
        rows.append(cells)
    return rows


class Pane:
    """The sysop's terminal: a private tmux server with one window (80 x 25 unless told)
    running a shell command in `cwd` under /bin/sh (its prompt 'SHELL$ '). The command's exit
    status and the tty's modes before and after it are kept, and everything written to the
    terminal is logged; with bells, each bell the terminal rings is counted."""

    def __init__(self, command, cwd, env=None, width=80, height=25, bells=False):
        self.dir = tempfile.mkdtemp(prefix="zq-pane-")
        self.socket = os.path.join(self.dir, "tmux")
        self.cwd = cwd
        self.width, self.height = width, height
        self.status_file = os.path.join(self.dir, "status")
        self.log_file = os.path.join(self.dir, "output")
        self.bells_file = os.path.join(self.dir, "bells")
        self.modes = [os.path.join(self.dir, "stty." + w) for w in ("before", "after")]
        self.conf = os.path.join(self.dir, "tmux.conf")
        with open(self.conf, "w") as f:
            f.write("set -g default-terminal tmux-256color\nset -g history-limit 0\n")
            if bells:
                f.write("set -g monitor-bell on\nset -g bell-action any\n"
                        "set-hook -g alert-bell 'run-shell \"echo bell >> %s\"'\n"
                        % self.bells_file)
        open(self.bells_file, "w").close()
        full_env = dict(os.environ)
        full_env.update({"SHELL": "/bin/sh", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                         "PS1": "SHELL$ ", "ENV": "/dev/null"})
        full_env.update(env or {})
        before, after = (shlex.quote(m) for m in self.modes)
        # The status last, so that an ended command's modes are there to compare.
        wrapped = "stty -g > %s; %s; s=$?; stty -g > %s; echo $s > %s; sleep 600" % (
            before, command, after, shlex.quote(self.status_file))
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "door",
                  "-c", cwd, "sh", "-c", wrapped, env=full_env)
        self.tmux("pipe-pane", "-o", "-t", "door", "cat >> " + shlex.quote(self.log_file))

    def tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-S", self.socket, "-f", self.conf, *args],
                              check=True, capture_output=True, text=True, env=env).stdout

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    def keys(self, *keys):
        """Presses each key, a moment apart as a typist's keys come, so that the program reads
        each on its own (an ESC closely followed by a key reads as an Alt key)."""
        for i, key in enumerate(keys):
            if i:
                time.sleep(0.15)
            self.tmux("send-keys", "-t", "door", key)

    def type(self, text):
        self.tmux("send-keys", "-t", "door", "-l", text)

    def capture(self):
        return self.tmux("capture-pane", "-p", "-e", "-N", "-t", "door")

    def rows(self):
        return parse_capture(self.capture(), self.width, self.height)

    def sgr_rows(self):
        return parse_sgr_capture(self.capture(), self.width, self.height)

    def text_rows(self):
        return [row_text(row) for row in self.rows()]

    def screen(self):
        return "\n".join(self.text_rows())

    def flag(self, name):
        return self.tmux("display-message", "-p", "-t", "door", "#{%s}" % name).strip()

    def wait(self, what, predicate, timeout=TIMEOUT):
        return wait_for(lambda: "%s; the sysop's screen:\n%s" % (what, self.screen()),
                        predicate, timeout)

    def wait_text(self, text, timeout=TIMEOUT):
        self.wait(repr(text), lambda: text in self.screen(), timeout)

    def wait_gone(self, text, timeout=TIMEOUT):
        self.wait("%r to go" % text, lambda: text not in self.screen(), timeout)

    def status(self):
        """The command's exit status, None while it runs."""
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
        except FileNotFoundError:
            return None
        return int(text) if text else None

    def ended(self):
        return self.status() is not None

    def exit_status(self, timeout=TIMEOUT):
        self.wait("the door to end", self.ended, timeout)
        return self.status()

    def tty_modes_back(self):
        """Once the command has ended: the tty has the modes it had before."""
        self.exit_status()
        before, after = (open(m).read() for m in self.modes)
        return before == after

    def terminal_restored(self, what):
        """The command has ended; its terminal is as it found it."""
        check(self.tty_modes_back(), what + ": terminal modes changed")
        check(self.flag("alternate_on") == "0", what + ": still on the alternate screen")
        check(self.flag("cursor_flag") == "1", what + ": cursor hidden")

    def bell_count(self):
        with open(self.bells_file) as f:
            return len(f.read().split())

    def final_output(self, timeout=10):
        """All the command wrote, once it has ended: tmux's pipe to the log may lag behind,
        so this waits for an alternate screen entered to be left in the log too, and for the
        log to stop growing."""
        self.exit_status()
        seen = [b"", 0]

        def settled():
            with open(self.log_file, "rb") as log:
                now = log.read()
            whole = b"\x1b[?1049h" not in now or b"\x1b[?1049l" in now
            seen[1] = seen[1] + 1 if now == seen[0] and whole else 0
            seen[0] = now
            return seen[1] >= 3

        try:
            wait_for("the log", settled, timeout)
        except Failure:
            pass  # a log still growing is what there is
        return seen[0]

    def was_shown(self, text):
        """Whether text stood on the sysop's screen at some moment: everything written to the
        terminal is replayed through pyte."""
        screen = pyte.Screen(self.width, self.height)
        stream = pyte.ByteStream(screen)
        for piece in re.split(rb"(?=\x1b)", self.final_output()):
            stream.feed(piece)
            if text[-1].encode() in piece and any(text in line for line in screen.display):
                return True
        return False

    def last_screen(self):
        """The rows pyte shows after all the command wrote; it keeps no normal screen apart,
        so this is the program's last screen."""
        screen = pyte.Screen(self.width, self.height)
        pyte.ByteStream(screen).feed(self.final_output())
        return [line.rstrip() for line in screen.display]


# ---- The caller ----------------------------------------------------------------------------

class BbsChar(collections.namedtuple(
        "BbsChar", "data fg bg bold italics underscore strikethrough reverse blink",
        defaults=("default", "default", False, False, False, False, False, False))):
    """pyte's character cell with blinking, which this pyte does not keep."""
    __slots__ = ()


class BbsScreen(pyte.Screen):
    """A BBS caller's terminal: pyte, with the habits of the terminals BBS callers use (as of
    ANSI.SYS) where plain ECMA-48 differs: ESC [ 2 J also homes the cursor, and a form feed
    clears the screen; and SGR 5 blinks."""

    @property
    def default_char(self):
        return BbsChar(" ")

    def reset(self):
        super().reset()
        self.cursor.attrs = self.default_char

    def select_graphic_rendition(self, *attrs):
        blink = self.cursor.attrs.blink
        for attr in attrs or (0,):
            if attr in (0, 25):
                blink = False
            elif attr == 5:
                blink = True
        super().select_graphic_rendition(*attrs)
        self.cursor.attrs = self.cursor.attrs._replace(blink=blink)

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()

    def form_feed(self):
        self.erase_in_display(2)


class BbsStream(pyte.Stream):
    basic = dict(pyte.Stream.basic)
    basic[pyte.control.FF] = "form_feed"


class BbsByteStream(pyte.ByteStream):
    basic = BbsStream.basic


def telnet_strip(data, state=None):
    """Splits what a telnet server sent into its data bytes and its commands (verb, option);
    `state` (a list) carries a command cut between two reads."""
    data = state.pop() + data if state else data
    out, commands, i = bytearray(), [], 0
    while i < len(data):
        b = data[i]
        if b != IAC:
            out.append(b)
            i += 1
            continue
        if i + 1 >= len(data):
            break
        verb = data[i + 1]
        if verb == IAC:
            out.append(IAC)
            i += 2
        elif verb in (WILL, WONT, DO, DONT):
            if i + 2 >= len(data):
                break
            commands.append((verb, data[i + 2]))
            i += 3
        elif verb == SB:
            end = data.find(bytes([IAC, SE]), i)
            if end < 0:
                break
            i = end + 2
        else:
            i += 2
    if i < len(data) and state is not None:
        state.append(data[i:])
    return bytes(out), commands


def pyte_colour(name, bright):
    if name in PYTE_NAMES:
        return PC_COLOUR[PYTE_NAMES.index(name)] + (8 if bright else 0)
    if name.startswith("bright") and name[6:] in PYTE_NAMES:
        return PC_COLOUR[PYTE_NAMES.index(name[6:])] + 8
    return None  # the default colour


class Caller:
    """The caller's end of the line: a TCP connection to `port`, or the descriptor `fd` (a
    socket, a pipe or a terminal; `out_fd` to write to, if another). What arrives is kept as
    it came (raw: all of it; data: what take() has not taken) and shown on demand by a BBS
    caller's terminal of 80 columns and `rows` rows, the door area's size unless told, so that
    both sides scroll alike. A telnet caller's screen leaves the telnet commands out; a UTF-8
    caller's terminal decodes UTF-8, any other code page 437 (whose control codes 0 to 31 stay
    controls, as a BBS terminal takes them)."""

    def __init__(self, port=None, fd=None, out_fd=None, telnet=False, utf8=False,
                 rows=DOOR_ROWS):
        self.sock = None
        if port is not None:
            self.sock = wait_for("someone listening on port %d" % port,
                                 lambda: self._connect(port))
            fd = self.sock.fileno()
        self.fd = fd
        self.out_fd = fd if out_fd is None else out_fd
        self.pid = None  # a terminal program's, when the caller is one
        self._raw = bytearray()
        self.data = b""
        self._closed = False
        self.telnet, self.utf8 = telnet, utf8
        self._telnet_state = []
        self._screen = BbsScreen(80, rows)
        self._stream = BbsByteStream(self._screen) if utf8 else BbsStream(self._screen)
        self._shown = 0

    @staticmethod
    def _connect(port):
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            return None
        sock.settimeout(None)  # the caller's reads and writes block on the descriptor
        return sock

    @classmethod
    def telnet_client(cls, port, rows=DOOR_ROWS):
        """Debian's telnet client in a pseudo-terminal of 80 x `rows`: the screen is what the
        client writes to its terminal."""
        import fcntl
        import pty
        import struct
        import termios
        pid, fd = pty.fork()
        if pid == 0:
            os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        caller = cls(fd=fd, rows=rows)
        caller.pid = pid
        return caller

    @property
    def raw(self):
        return bytes(self._raw)

    def send(self, data):
        os.write(self.out_fd, data)

    def _read(self, timeout):
        """What arrived within `timeout`: None for nothing, b"" when the line has closed."""
        if self._closed:
            return b""
        ready, _, _ = select.select([self.fd], [], [], max(timeout, 0))
        if not ready:
            return None
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if chunk:
            self._raw += chunk
            self.data += chunk
        else:
            self._closed = True
        return chunk

    def pump(self, timeout=0.0):
        """Takes in what has arrived, waiting up to `timeout` for the first bytes."""
        while self._read(timeout):
            timeout = 0.0

    @property
    def closed(self):
        """Whether the line has closed, as far as what has arrived shows."""
        self.pump()
        return self._closed

    def read_until(self, text, timeout=TIMEOUT):
        """Everything not yet taken, once it holds `text`."""
        wait_for(lambda: "%r; the caller has %r" % (text, self.data[-300:]),
                 lambda: text in self.data, timeout, step=self.pump,
                 give_up=lambda: self._closed)
        return self.data

    def read_quiet(self, quiet):
        """What arrives until nothing has come for `quiet` seconds."""
        start = len(self.data)
        while self._read(quiet):
            pass
        return self.data[start:]

    def read_to_end(self, timeout=TIMEOUT):
        wait_for("the door to close the call; the caller has %r" % self.data[-300:],
                 lambda: self._closed, timeout, step=self.pump)
        return self.data

    def take(self):
        data, self.data = self.data, b""
        return data

    @property
    def screen(self):
        """The terminal (pyte), showing everything that has arrived."""
        self.pump()
        new = bytes(self._raw[self._shown:])
        self._shown = len(self._raw)
        if self.telnet:
            new = telnet_strip(new, self._telnet_state)[0]
        self._stream.feed(new if self.utf8 else new.decode("cp437"))
        return self._screen

    def rows(self):
        screen = self.screen
        rows = []
        for y in range(screen.lines):
            line = screen.buffer[y]
            cells = []
            for x in range(screen.columns):
                char = line[x]
                cells.append(make_cell(char.data or " ", pyte_colour(char.fg, char.bold),
                                       pyte_colour(char.bg, False), char.blink))
            rows.append(cells)
        return rows

    def text_rows(self):
        return [row_text(row) for row in self.rows()]

    def text(self):
        return "\n".join(self.text_rows())

    def wait(self, what, predicate, timeout=TIMEOUT):
        wait_for(lambda: "%s on the caller's screen (%s):\n%s\n(received %r)" % (
            what, "line closed" if self._closed else "time out", self.text(), self.raw[-400:]),
            predicate, timeout, step=self.pump, give_up=lambda: self._closed)

    def wait_text(self, text, timeout=TIMEOUT):
        self.wait(repr(text), lambda: text in self.text(), timeout)

    def wait_closed(self, timeout=TIMEOUT):
        wait_for(lambda: "the door to close the caller's line; the caller's screen:\n" +
                 self.text(), lambda: self._closed, timeout, step=self.pump)

    def hang_up(self):
        """The caller leaves: its end of the line closes."""
        self.close()
        self._closed = True

    def close(self):
        if self.sock is not None:
            self.sock.close()
        if self.pid is not None:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
            os.close(self.fd)
            self.pid = None


# ---- Both sides -----------------------------------------------------------------------------

def describe(cell):
    if cell.ch == " ":
        return "blank on %s" % cell.bg
    return "%r %s on %s%s" % (cell.ch, cell.fg, cell.bg, " blinking" if cell.blink else "")


def differences(sysop_rows, caller_rows, limit=8):
    """The cells where the door area and the caller's screen differ, described."""
    found = []
    for y in range(DOOR_ROWS):
        for x in range(80):
            a, b = sysop_rows[y][x], caller_rows[y][x]
            if a != b:
                found.append("row %d col %d: sysop %s, caller %s" % (y + 1, x + 1, describe(a),
                                                                      describe(b)))
    return found[:limit] if limit else found


def wait_same(pane, caller, what, timeout=TIMEOUT):
    """Waits until the caller's screen and the door area agree cell for cell (each side draws
    in its own time); returns the sysop's rows of that moment."""
    seen = {}

    def same():
        caller.pump(0.05)
        seen["sysop"], seen["caller"] = pane.rows(), caller.rows()
        return not differences(seen["sysop"], seen["caller"]) and seen["sysop"]

    return wait_for(lambda: "%s: the caller's screen and the door area to agree; they differ:"
                    "\n  %s\nsysop:\n%s\ncaller:\n%s" % (
                        what, "\n  ".join(differences(seen["sysop"], seen["caller"])),
                        "\n".join(row_text(r) for r in seen["sysop"]),
                        "\n".join(row_text(r) for r in seen["caller"])), same, timeout)
