"""Both sides of the built door for the end-to-end tests: the sysop's terminal (the door in
tmux, keys typed with send-keys, the screen read with capture-pane into cells of characters and
colours) and the caller (a socket or pseudo-terminal whose bytes an independent terminal
emulator, pyte, renders after decoding code page 437), and the comparison of the caller's
screen with the door area, rows 1 to 23."""
import collections
import os
import re
import select
import shlex
import shutil
import socket
import subprocess
import tempfile
import time

import pyte

BUILD_DIR = os.path.abspath(os.environ.get("BUILD_DIR", "build"))
SOURCE_DIR = os.path.abspath(os.environ.get("SOURCE_DIR", "."))
ZELQUIN = os.path.abspath(os.environ.get("ZELQUIN", os.path.join(BUILD_DIR, "zelquin")))
SAMPLES = os.path.join(SOURCE_DIR, "samples")
DOOR_ROWS = 23

# ANSI colour numbers to the PC's: red and blue change places, and so do yellow and cyan.
PC_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]
PYTE_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


# One cell as the eye sees it: the character, its PC foreground and background colours (0 to
# 15; a terminal's default colours count as 7 on 0) and blinking. A blank shows no foreground
# and does not blink, so those are None for it.
Cell = collections.namedtuple("Cell", "ch fg bg blink")


def make_cell(ch, fg, bg, blink):
    fg = 7 if fg is None else fg
    bg = 0 if bg is None else bg
    if ch == " ":
        return Cell(" ", None, bg, None)
    return Cell(ch, fg, bg, bool(blink))


def row_text(row):
    return "".join(cell.ch for cell in row).rstrip()


# ---- The sysop's side: tmux --------------------------------------------------------------

def parse_capture(text, width=80, height=25):
    """Rows of Cells from `tmux capture-pane -p -e -N`: text with SGR sequences whose state
    carries on from row to row."""
    fg = bg = None
    bold = blink = False
    rows = []
    for line in text.split("\n")[:height]:
        cells = []
        for match in re.finditer(r"\x1b\[([0-9;:]*)m|([^\x1b])", line):
            if match.group(2) is not None:
                shown = fg + 8 if bold and fg is not None and fg < 8 else fg
                cells.append(make_cell(match.group(2), shown, bg, blink))
                continue
            params = [int(p) if p else 0 for p in re.split("[;:]", match.group(1) or "0")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg = bg = None
                    bold = blink = False
                elif p == 1:
                    bold = True
                elif p == 22:
                    bold = False
                elif p == 5:
                    blink = True
                elif p == 25:
                    blink = False
                elif 30 <= p <= 37:
                    fg = PC_COLOUR[p - 30]
                elif p == 39:
                    fg = None
                elif 40 <= p <= 47:
                    bg = PC_COLOUR[p - 40]
                elif p == 49:
                    bg = None
                elif 90 <= p <= 97:
                    fg = PC_COLOUR[p - 90] + 8
                elif 100 <= p <= 107:
                    bg = PC_COLOUR[p - 100] + 8
                elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                    n = params[i + 2]
                    colour = PC_COLOUR[n % 8] + (8 if n >= 8 else 0) if n < 16 else None
                    if p == 38:
                        fg = colour
                    else:
                        bg = colour
                    i += 2
                i += 1
        cells = cells[:width]
        cells += [make_cell(" ", None, None, False)] * (width - len(cells))
        rows.append(cells)
    while len(rows) < height:
        rows.append([make_cell(" ", None, None, False)] * width)
    return rows


class Pane:
    """One tmux server with one 80 x 25 window running a shell command in `cwd`; the
    command's exit status is kept, and everything it wrote to the terminal is logged."""

    def __init__(self, name, command, cwd, env=None, width=80, height=25):
        self.socket = "zq-e2e-%d-%s" % (os.getpid(), name)
        self.cwd = cwd
        self.width, self.height = width, height
        self.status_file = os.path.join(cwd, "status-" + name)
        self.log_file = os.path.join(cwd, "output-" + name)
        for path in (self.status_file, self.log_file):
            if os.path.exists(path):
                os.remove(path)
        self.conf = os.path.join(cwd, "tmux-%s.conf" % name)
        with open(self.conf, "w") as f:
            f.write("set -g default-terminal tmux-256color\nset -g history-limit 0\n")
        full_env = dict(os.environ)
        full_env.update({"SHELL": "/bin/sh", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        full_env.update(env or {})
        wrapped = "%s; echo $? > %s; sleep 600" % (command, shlex.quote(self.status_file))
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height), "-s", "door",
                  "-c", cwd, "sh", "-c", wrapped, env=full_env)
        self.tmux("pipe-pane", "-o", "-t", "door", "cat >> " + shlex.quote(self.log_file))

    def tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-L", self.socket, "-f", self.conf, *args],
                              check=True, capture_output=True, text=True, env=env).stdout

    def close(self):
        try:
            path = self.tmux("display-message", "-p", "#{socket_path}").strip()
        except subprocess.CalledProcessError:
            path = ""
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        if path.endswith(self.socket) and os.path.exists(path):
            os.unlink(path)  # a killed server leaves its socket behind

    def keys(self, *keys):
        for key in keys:
            self.tmux("send-keys", "-t", "door", key)

    def type(self, text):
        self.tmux("send-keys", "-t", "door", "-l", text)

    def rows(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "door"),
                             self.width, self.height)

    def text_rows(self):
        return [row_text(row) for row in self.rows()]

    def screen(self):
        return "\n".join(self.text_rows())

    def flag(self, name):
        return self.tmux("display-message", "-p", "-t", "door", "#{%s}" % name).strip()

    def wait(self, what, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        raise Failure("waited for %s; the sysop's screen:\n%s" % (what, self.screen()))

    def wait_text(self, text, timeout=20):
        self.wait(repr(text), lambda: text in self.screen(), timeout)

    def wait_gone(self, text, timeout=20):
        self.wait("%r to go" % text, lambda: text not in self.screen(), timeout)

    def ended(self):
        return os.path.exists(self.status_file) and open(self.status_file).read().strip() != ""

    def exit_status(self, timeout=20):
        self.wait("the door to end", self.ended, timeout)
        return int(open(self.status_file).read())

    def was_shown(self, text):
        """Whether text stood on the sysop's screen at some moment: everything written to the
        terminal is replayed through pyte."""
        with open(self.log_file, "rb") as log:
            data = log.read()
        screen = pyte.Screen(self.width, self.height)
        stream = pyte.ByteStream(screen)
        for piece in re.split(rb"(?=\x1b)", data):
            stream.feed(piece)
            if text[-1].encode() in piece and any(text in line for line in screen.display):
                return True
        return False


# ---- The caller's side: pyte ---------------------------------------------------------------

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


def telnet_data(data, state):
    """The data bytes of what a telnet server sent, its commands left out; `state` carries a
    command cut between two reads."""
    data = state.pop() + data if state else data
    out, i = bytearray(), 0
    while i < len(data):
        b = data[i]
        if b != 255:
            out.append(b)
            i += 1
            continue
        if i + 1 >= len(data):
            break
        verb = data[i + 1]
        if verb == 255:
            out.append(255)
            i += 2
        elif verb in (251, 252, 253, 254):
            if i + 2 >= len(data):
                break
            i += 3
        elif verb == 250:
            end = data.find(bytes([255, 240]), i)
            if end < 0:
                break
            i = end + 2
        else:
            i += 2
    if i < len(data):
        state.append(data[i:])
    return bytes(out)


class Caller:
    """The caller: bytes read from `fd` (a socket or a terminal) rendered by a BBS terminal of
    80 columns and 23 rows, the size of the door area, so that both sides scroll alike."""

    def __init__(self, fd, out_fd=None, telnet=False, rows=DOOR_ROWS, keep=None):
        self.fd = fd
        self.out_fd = fd if out_fd is None else out_fd
        self.keep = keep  # an object that must live as long as the descriptor (a socket)
        self.screen = BbsScreen(80, rows)
        self.stream = BbsStream(self.screen)
        self.raw = b""
        self.closed = False
        self.telnet = telnet
        self.telnet_state = []

    @classmethod
    def connect(cls, port, telnet=False):
        deadline = time.monotonic() + 20
        while True:
            try:
                sock = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise Failure("nobody listens on port %d" % port)
                time.sleep(0.05)
        return cls(sock.fileno(), telnet=telnet, keep=sock)

    def send(self, data):
        os.write(self.out_fd, data)

    def pump(self, timeout=0.0):
        """Renders what has arrived, waiting up to `timeout` for the first bytes."""
        while not self.closed:
            ready, _, _ = select.select([self.fd], [], [], timeout)
            if not ready:
                return
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                data = b""
            if not data:
                self.closed = True
                return
            self.raw += data
            if self.telnet:
                data = telnet_data(data, self.telnet_state)
            # Python's cp437 codec leaves the control codes 0 to 31 as controls, as a BBS
            # terminal takes them.
            self.stream.feed(data.decode("cp437"))
            timeout = 0.0

    def rows(self):
        rows = []
        for y in range(self.screen.lines):
            line = self.screen.buffer[y]
            cells = []
            for x in range(self.screen.columns):
                char = line[x]
                cells.append(make_cell(char.data or " ", pyte_colour(char.fg, char.bold),
                                       pyte_colour(char.bg, False), char.blink))
            rows.append(cells)
        return rows

    def text_rows(self):
        return [row_text(row) for row in self.rows()]

    def text(self):
        return "\n".join(self.text_rows())

    def wait(self, what, predicate, timeout=20):
        deadline = time.monotonic() + timeout
        while not predicate():
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                raise Failure("waited for %s on the caller's screen (%s):\n%s" % (
                    what, "line closed" if self.closed else "time out", self.text()))
            self.pump(min(left, 0.2))

    def wait_text(self, text, timeout=20):
        self.wait(repr(text), lambda: text in self.text(), timeout)

    def wait_closed(self, timeout=20):
        deadline = time.monotonic() + timeout
        while not self.closed:
            if time.monotonic() > deadline:
                raise Failure("the door did not close the caller's line")
            self.pump(0.2)


def pyte_colour(name, bright):
    if name in PYTE_NAMES:
        return PC_COLOUR[PYTE_NAMES.index(name)] + (8 if bright else 0)
    if name.startswith("bright") and name[6:] in PYTE_NAMES:
        return PC_COLOUR[PYTE_NAMES.index(name[6:])] + 8
    return None  # the default colour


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


def wait_same(pane, caller, what, timeout=20):
    """Waits until the caller's screen and the door area agree cell for cell (each side draws
    in its own time); returns the rows."""
    deadline = time.monotonic() + timeout
    while True:
        caller.pump(0.05)
        sysop = pane.rows()
        diff = differences(sysop, caller.rows())
        if not diff:
            return sysop
        if time.monotonic() > deadline:
            raise Failure("%s: the caller's screen and the door area differ:\n  %s\n"
                          "sysop:\n%s\ncaller:\n%s" % (what, "\n  ".join(diff), pane.screen(),
                                                       caller.text()))
        time.sleep(0.05)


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


class RemoteDoor:
    """A door in tmux (the sysop's terminal) with its COM port on a tcp: or telnet: line and a
    caller connected to it."""

    def __init__(self, name, workdir, config, program=ZELQUIN, line="tcp", com=1, args=(),
                 faketime=None, telnet_client=False, prefix="", size=(80, 25)):
        self.stderr_file = os.path.join(workdir, "stderr-" + name)
        command = "%s --com%d=%s:127.0.0.1:0 %s %s 2>%s" % (
            shlex.quote(program), com, line, shlex.quote(config),
            " ".join(shlex.quote(a) for a in args), shlex.quote(self.stderr_file))
        if faketime:
            # libfaketime is preloaded ahead of a sanitized build's runtime, which then has to
            # be told that this order is intended.
            asan = os.environ.get("ASAN_OPTIONS", "")
            asan = asan + ":verify_asan_link_order=0" if asan else "verify_asan_link_order=0"
            command = "ASAN_OPTIONS=%s faketime -f %s %s" % (
                shlex.quote(asan), shlex.quote(faketime), command)
        command = prefix + command
        self.pane = Pane(name, command, workdir, width=size[0], height=size[1])
        self.caller = None
        self.client = None
        try:
            port = self.listening_port(com)
            if telnet_client:
                self.caller = telnet_client_caller(port)
            else:
                self.caller = Caller.connect(port, telnet=(line == "telnet"))
        except Exception:
            self.close()
            raise

    def listening_port(self, com):
        deadline = time.monotonic() + 20
        pattern = r"COM%d: waiting for a caller on [^\n]*:(\d+)\n" % com
        while time.monotonic() < deadline:
            if os.path.exists(self.stderr_file):
                match = re.search(pattern, open(self.stderr_file).read())
                if match:
                    return int(match.group(1))
            if self.pane.ended():
                break
            time.sleep(0.05)
        raise Failure("the door did not listen; the sysop's screen:\n" + self.pane.screen())

    def stderr(self):
        return open(self.stderr_file, errors="replace").read()

    def close(self):
        self.pane.close()
        if self.caller is not None and self.caller.keep is not None:
            self.caller.keep.close()
        if isinstance(self.caller, TelnetCaller):
            self.caller.stop()


class TelnetCaller(Caller):
    """Debian's telnet client in a pseudo-terminal of 80 x 23: the screen is what the client
    writes to its terminal."""

    def stop(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)


def telnet_client_caller(port):
    import fcntl
    import pty
    import struct
    import termios
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("telnet", ["telnet", "127.0.0.1", str(port)])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", DOOR_ROWS, 80, 0, 0))
    caller = TelnetCaller(fd)
    caller.pid = pid
    return caller
