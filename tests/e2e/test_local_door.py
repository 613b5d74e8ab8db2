#!/usr/bin/python3
"""The daily-message door with a local logon in a real terminal (tmux), on the sample files:
the name prompt, the screen in its colours with the status bar, the sysop keys, the chat, the
DOS shell on the normal screen, the start-up failures, and every way it ends. Under faketime
the inactivity and time limits end it in seconds instead of minutes."""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SAMPLES, ZELQUIN, Failure, Pane, faketime_prefix, row_text  # noqa: E402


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


def door(workdir, faketime=None):
    command = f"{ZELQUIN} --console=tty local.cfg LOCAL"
    if faketime:
        command = faketime_prefix(faketime) + command
    return Pane(command, workdir, env={"TERM": "xterm-256color"})


def log_on(pane, name="Sysop Tester"):
    pane.wait_text("Please enter your name:")
    pane.type(name)
    pane.keys("Enter")
    pane.wait_text("Press any key to continue...")


def test_the_whole_sequence_and_the_sysop_keys(workdir):
    pane = door(workdir)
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

        expect(pane.flag("alternate_on") == "1", "the door is not on the alternate screen", pane)
        pane.keys("M-d")
        pane.wait_text("Type EXIT to return to the door.....")
        expect("Press any key" not in pane.screen(), "the door screen is still shown", pane)
        expect(pane.flag("alternate_on") != "1", "the shell is not on the normal screen", pane)
        pane.type("echo shell-$((6 * 7))")
        pane.keys("Enter")
        pane.wait_text("shell-42")
        pane.type("exit")
        pane.keys("Enter")
        pane.wait("the door screen back after the shell",
                  lambda: pane.text_rows()[:22] == before and "Time Left:  60" in pane.screen())
        expect(pane.flag("alternate_on") == "1", "the door did not take its screen back", pane)
        rows = pane.rows()
        expect_text_in_colour(pane, rows, 1, 1, "Zelquin- BBS Logon Messenger Ver. 1.5", 9)

        pane.keys("F9")
        expect(pane.exit_status() == 0, "F9: exit status not 0", pane)
    finally:
        pane.close()


def test_any_key_ends_with_a_blank_screen(workdir):
    pane = door(workdir)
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
    pane = door(workdir, faketime="+0 x60")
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
    pane = door(workdir, faketime="+0 x60")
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
    pane = Pane(f"{ZELQUIN} --console=tty nofile.cfg LOCAL", workdir,
                env={"TERM": "xterm-256color"})
    try:
        status = pane.exit_status()
        expect(status == 1, f"missing configuration: exit status {status}", pane)
        expect(pane.text_rows()[0] == "\u25a0 ERROR: Unable to open file: NOFILE.CFG!",
               "missing configuration: not its message", pane)
    finally:
        pane.close()
    pane = door(workdir)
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
