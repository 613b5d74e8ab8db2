#!/usr/bin/python3
"""The daily-message door with a local logon in a real terminal (tmux), on the sample files:
the name prompt, the screen in its colours with the status bar, the sysop keys, the chat, the
DOS shell on the normal screen, the start-up failures, and every way it ends. Under faketime
the inactivity and time limits end it in seconds instead of minutes."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_harness import parse_capture, row_text  # noqa: E402

BUILD_DIR = os.environ.get("BUILD_DIR", "build")
SOURCE_DIR = os.environ.get("SOURCE_DIR", ".")
ZELQUIN = os.path.abspath(os.environ.get("ZELQUIN", os.path.join(BUILD_DIR, "zelquin")))
SAMPLES = os.path.join(SOURCE_DIR, "samples")

class Failure(Exception):
    pass


class Pane:
    """One tmux server with one 80 x 25 window running a command."""

    def __init__(self, name, command, cwd, env=None):
        self.socket = f"door-e2e-{os.getpid()}-{name}"
        self.cwd = cwd
        self.status_file = os.path.join(cwd, f"status-{name}")
        self.log_file = os.path.join(cwd, f"output-{name}")
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        full_env = dict(os.environ)
        full_env.update(env or {})
        wrapped = f"{command}; echo $? > {self.status_file}; sleep 600"
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "door",
                  "-c", cwd, "sh", "-c", wrapped, env=full_env)
        self.tmux("pipe-pane", "-o", "-t", "door", f"cat >> {self.log_file}")
        self.started = time.monotonic()

    def tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True, env=env).stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "door", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "door", "-l", text)

    def rows(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "door"))

    def alternate_screen(self):
        return self.tmux("display-message", "-p", "-t", "door", "#{alternate_on}").strip() == "1"

    def text_rows(self):
        return [row_text(row) for row in self.rows()]

    def screen(self):
        return "\n".join(self.text_rows())

    def wait(self, what, predicate, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.05)
        raise Failure(f"waited for {what}; the screen:\n{self.screen()}")

    def wait_text(self, text, timeout=15):
        self.wait(repr(text), lambda: text in self.screen(), timeout)

    def wait_gone(self, text, timeout=15):
        self.wait(f"{text!r} to go", lambda: text not in self.screen(), timeout)

    def exit_status(self, timeout=15):
        self.wait("the door to end", lambda: os.path.exists(self.status_file) and
                  open(self.status_file).read().strip() != "", timeout)
        return int(open(self.status_file).read())

    def was_shown(self, text):
        """Whether text stood on the screen at some moment: everything the program wrote to
        the terminal is replayed through an independent terminal emulator."""
        data = self.final_output()
        screen = pyte.Screen(80, 25)
        stream = pyte.ByteStream(screen)
        for piece in re.split(rb"(?=\x1b)", data):
            stream.feed(piece)
            if text[-1].encode() in piece and any(text in line for line in screen.display):
                return True
        return False

    def final_output(self, timeout=10):
        """All the program wrote: tmux's pipe to the log may lag behind the program's end, so
        this waits for the terminal to be handed back (the alternate screen left) and for the
        log to stop growing."""
        deadline = time.monotonic() + timeout
        data, stable = b"", 0
        while time.monotonic() < deadline and stable < 3:
            with open(self.log_file, "rb") as log:
                now = log.read()
            stable = stable + 1 if now == data and b"\x1b[?1049l" in now else 0
            data = now
            time.sleep(0.05)
        return data

    def last_screen(self):
        """The rows an independent terminal emulator shows after all the program wrote; it
        keeps no normal screen apart, so this is the door's last screen."""
        data = self.final_output()
        screen = pyte.Screen(80, 25)
        pyte.ByteStream(screen).feed(data)
        return [line.rstrip() for line in screen.display]


def expect(condition, message, pane=None):
    if not condition:
        raise Failure(message + (f"\nthe screen:\n{pane.screen()}" if pane else ""))


def cell_text(row, col, length):
    return "".join(cell.ch for cell in row[col - 1:col - 1 + length])


def expect_text_in_colour(pane, rows, row, col, text, fg):
    found = cell_text(rows[row - 1], col, len(text))
    expect(found == text, f"row {row}: {found!r}, wanted {text!r}", pane)
    colours = {cell[1] for cell in rows[row - 1][col - 1:col - 1 + len(text)] if cell[0] != " "}
    expect(colours == {fg}, f"row {row} {text!r}: colours {colours}, wanted {fg}", pane)


def door(name, workdir, faketime=None):
    command = f"{ZELQUIN} --console=tty local.cfg LOCAL"
    if faketime:
        # libfaketime is preloaded ahead of a sanitized build's runtime, which then has to be
        # told that this order is intended.
        asan = os.environ.get("ASAN_OPTIONS", "")
        asan = f"{asan}:verify_asan_link_order=0" if asan else "verify_asan_link_order=0"
        command = f"ASAN_OPTIONS={asan} faketime -f '{faketime}' {command}"
    return Pane(name, command, workdir, env={"SHELL": "/bin/sh", "TERM": "xterm-256color"})


def log_on(pane, name="Sysop Tester"):
    pane.wait_text("Please enter your name:")
    pane.type(name)
    pane.keys("Enter")
    pane.wait_text("Press any key to continue...")


def test_the_whole_sequence_and_the_sysop_keys(workdir):
    pane = door("keys", workdir)
    try:
        log_on(pane)
        rows = pane.rows()
        expect_text_in_colour(pane, rows, 1, 1, "Zelquin- BBS Logon Messenger Ver. 1.5", 9)
        expect_text_in_colour(pane, rows, 2, 1, "Zelquin Reader", 9)
        expect_text_in_colour(pane, rows, 3, 1, "Your expression for today is:", 13)
        message = row_text(rows[4]).strip()
        expect(message != "", "no message on row 5", pane)
        expect({cell[1] for cell in rows[4] if cell[0] != " "} == {11},
               "the message is not light cyan", pane)
        prompt_row = next(i for i, text in enumerate(pane.text_rows())
                          if text == "Press any key to continue...") + 1
        expect_text_in_colour(pane, rows, prompt_row, 1, "Press any key to continue...", 3)

        # The status bar: black on light grey, the name, the centred title, the rate, the time.
        expect(cell_text(rows[23], 2, 12) == "Sysop Tester", "no name on row 24", pane)
        expect(cell_text(rows[23], 31, 18) == "Zelquin Reader 1.5", "title not centred", pane)
        expect(cell_text(rows[24], 52, 7) == "(LOCAL)", "no (LOCAL)", pane)
        expect(cell_text(rows[24], 66, 14) == "Time Left:  60", "no time left", pane)
        status_cells = rows[23] + rows[24]
        expect({cell[2] for cell in status_cells} == {7} and
               {cell[1] for cell in status_cells if cell[0] != " "} == {0},
               "the status bar is not black on light grey", pane)

        pane.keys("F6")
        pane.wait_text("Time Left:  55")
        pane.keys("F7")
        pane.wait_text("Time Left:  60")

        pane.keys("Home")
        pane.wait_text("[F6] Take 5 Minutes")
        expect("[F10] Chat Mode" in pane.screen() and "Sysop Tester" not in pane.screen(),
               "not the help page", pane)
        pane.keys("Home")
        pane.wait_text("Time Left:  60")

        before = pane.text_rows()[:22]
        pane.keys("F10")
        pane.wait_text("Chat mode entered..........")
        pane.type("hello from the sysop")
        pane.wait_text("hello from the sysop")
        pane.keys("Escape")
        pane.wait_gone("Chat mode")
        pane.wait(
            "the screen from before the chat",
            lambda: pane.text_rows()[:22] == before, timeout=5)

        expect(pane.alternate_screen(), "the door is not on the alternate screen", pane)
        pane.keys("M-d")
        pane.wait_text("Type EXIT to return to the door.....")
        expect("Press any key" not in pane.screen(), "the door screen is still shown", pane)
        expect(not pane.alternate_screen(), "the shell is not on the normal screen", pane)
        pane.type("echo shell-$((6 * 7))")
        pane.keys("Enter")
        pane.wait_text("shell-42")
        pane.type("exit")
        pane.keys("Enter")
        pane.wait("the door screen back after the shell",
                  lambda: pane.text_rows()[:22] == before and "Time Left:  60" in pane.screen())
        expect(pane.alternate_screen(), "the door did not take its screen back", pane)
        rows = pane.rows()
        expect_text_in_colour(pane, rows, 1, 1, "Zelquin- BBS Logon Messenger Ver. 1.5", 9)

        pane.keys("F9")
        expect(pane.exit_status() == 0, "F9: exit status not 0", pane)
    finally:
        pane.close()


def test_any_key_ends_with_a_blank_screen(workdir):
    pane = door("anykey", workdir)
    try:
        log_on(pane, "Local Sysop")
        pane.type("x")
        status = pane.exit_status()
        expect(status == 0, f"exit status {status}", pane)
        expect(pane.screen().strip() == "", "the screen is not blank", pane)
        last = pane.last_screen()
        expect(all(line == "" for line in last),
               "the door's last screen is not blank:\n" + "\n".join(last), pane)
    finally:
        pane.close()


def test_inactivity_ends_the_door(workdir):
    # Sixty times faster: the three idle minutes take three seconds.
    pane = door("idle", workdir, faketime="+0 x60")
    try:
        log_on(pane)
        waited = time.monotonic()
        status = pane.exit_status(timeout=60)
        expect(status == 0, f"exit status {status}", pane)
        expect(pane.was_shown("Keyboard input time has expired!"),
               "no inactivity message was shown", pane)
        expect(time.monotonic() - waited < 60, "the inactivity end took minutes", pane)
    finally:
        pane.close()


def test_the_time_limit_ends_the_door(workdir):
    pane = door("timelimit", workdir, faketime="+0 x60")
    try:
        log_on(pane)
        for _ in range(11):
            pane.keys("F6")
        pane.wait_text("Time Left:   5")
        # HOME keeps the wait from idling out; after five minutes the time is up.
        deadline = time.monotonic() + 60
        while not os.path.exists(pane.status_file) and time.monotonic() < deadline:
            pane.keys("Home")
            time.sleep(1)
        status = pane.exit_status(timeout=5)
        expect(status == 0, f"exit status {status}", pane)
        expect(pane.was_shown("Sorry, your time has expired!"), "no time-limit message", pane)
        expect(not pane.was_shown("Keyboard input time has expired!"), "ended by inactivity",
               pane)
    finally:
        pane.close()


def test_start_up_failures_stay_readable(workdir):
    """A failure before the door is ready ends with status 1 and leaves its one message in
    the terminal: a configuration file that is not there, and the end of input (Ctrl-Z at the
    start of a line) at the name prompt."""
    pane = Pane("nofile", f"{ZELQUIN} --console=tty nofile.cfg LOCAL", workdir,
                env={"TERM": "xterm-256color"})
    try:
        status = pane.exit_status()
        expect(status == 1, f"missing configuration: exit status {status}", pane)
        expect(pane.text_rows()[0] == "\u25a0 ERROR: Unable to open file: NOFILE.CFG!",
               "missing configuration: not its message", pane)
    finally:
        pane.close()
    pane = door("noname", workdir)
    try:
        pane.wait_text("Please enter your name:")
        pane.keys("Enter")
        pane.keys("C-z")
        status = pane.exit_status()
        expect(status == 1, f"end of input at the logon: exit status {status}", pane)
        # What stays in the terminal reads as the screen did, the typed lines' echo included.
        expect(pane.text_rows()[:4] == ["\u25a0 Local Logon", "\u25a0 Please enter your name:",
                                        "\u25a0 Please enter your name: ^Z",
                                        "\u25a0 ERROR: No name entered at local logon!"],
               "end of input at the logon: not its message", pane)
        expect("Zelquin Reader" not in pane.screen(), "the door went on", pane)
    finally:
        pane.close()


def main():
    if shutil.which("tmux") is None:
        print("SKIP: tmux missing")
        return 77
    workdir = tempfile.mkdtemp(prefix="door-e2e-")
    try:
        for name in ("local.cfg", "ZELQUIN.DAT"):
            shutil.copy(os.path.join(SAMPLES, name), workdir)
        tests = [test_the_whole_sequence_and_the_sysop_keys, test_any_key_ends_with_a_blank_screen,
                 test_start_up_failures_stay_readable]
        if shutil.which("faketime"):
            tests += [test_inactivity_ends_the_door, test_the_time_limit_ends_the_door]
        failed = 0
        for test in tests:
            try:
                test(workdir)
                print(f"ok: {test.__name__}")
            except Failure as failure:
                failed += 1
                print(f"FAIL: {test.__name__}: {failure}")
        return 1 if failed else 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
