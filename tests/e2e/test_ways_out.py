#!/usr/bin/python3
"""Every way out of the daily-message door with a caller on a TCP line and the sysop's
terminal in tmux: the caller's key, the sysop's F9, the time limit and the inactivity limit
(under faketime, sixty times faster), the caller hanging up, and SIGHUP from the BBS. Each ends
with status 0 and the terminal given back; the table says what each side sees."""
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import expect, remote_door, set_drop_line, work_dir

CARRIER_LOST = "Carrier Lost!!!!!"
TIME_UP = "Sorry, your time has expired!"
IDLE = "Keyboard input time has expired!"
MESSAGE = "Press any key to continue..."


def door_pid(pane):
    """The door's process: the child of the pane's shell."""
    shell = pane.flag("pane_pid")
    children = open("/proc/%s/task/%s/children" % (shell, shell)).read().split()
    expect(len(children) == 1, "the pane's shell has children %r" % children)
    return int(children[0])


def caller_key(door):
    door.caller.send(b"y")


def sysop_f9(door):
    door.pane.keys("F9")


def caller_hangs_up(door):
    door.caller.hang_up()


def sighup(door):
    os.kill(door_pid(door.pane), signal.SIGHUP)


def wait(door):
    pass  # the door's own limits end it


# name, drop-file minutes left (None: the sample's), faketime, what ends it, the text both
# sides see last, in yellow (or None), whether the call is gone (no carrier: nothing more goes
# to the caller). The door's "Carrier Lost!!!!!" goes to its local console, which the exit
# handler clears at once: on a terminal it is not to be seen (tests/e2e/test_lines_* read it
# where the console is standard error).
CASES = [
    ("the caller's key", None, None, caller_key, None, False),
    ("the sysop's F9", None, None, sysop_f9, None, False),
    ("the time limit", "2", "+0 x60", wait, TIME_UP, False),
    ("three idle minutes", None, "+0 x60", wait, IDLE, False),
    ("the caller hanging up", None, None, caller_hangs_up, None, True),
    ("SIGHUP from the BBS", None, None, sighup, None, True),
]


def run(name, minutes, faketime, action, caller_text, hung_up):
    workdir = work_dir()
    try:
        if minutes is not None:
            set_drop_line(os.path.join(workdir, "gap", "DOOR.SYS"), 19, minutes)
        door = remote_door(workdir, "gap.cfg", faketime=faketime)
        pane, caller = door.pane, door.caller
        try:
            caller.wait_text(MESSAGE)
            pane.wait_text(MESSAGE)
            action(door)
            status = pane.exit_status(timeout=60)
            expect(status == 0, "%s: status %d" % (name, status))
            expect(pane.flag("alternate_on") == "0", name + ": the terminal is not given back")
            expect(pane.screen().strip() == "", name + ": the terminal is not blank:\n" +
                   pane.screen())
            if not caller.closed:
                caller.wait_closed()
                if caller_text:
                    rows = caller.rows()
                    texts = caller.text_rows()
                    expect(caller_text in texts, "%s: the caller did not see %r:\n%s" % (
                        name, caller_text, caller.text()))
                    line = rows[texts.index(caller_text)]
                    expect({c.fg for c in line if c.ch != " "} == {14},
                           "%s: %r is not yellow" % (name, caller_text))
                else:
                    expect(MESSAGE in caller.text(), name + ": the caller's screen changed:\n"
                           + caller.text())
                # With the call up, the last bytes put the caller's colours back to light
                # grey on black; after a hang-up nothing more went out.
                expect(caller.raw.endswith(b"\x1b[0;37;40m") != hung_up,
                       "%s: the caller's last bytes %r" % (name, caller.raw[-40:]))
            if caller_text:
                expect(pane.was_shown(caller_text), "%s: the sysop never saw %r" % (
                    name, caller_text))
            if not hung_up:
                expect(not pane.was_shown(CARRIER_LOST), name + ": carrier lost on the "
                       "sysop's screen")
        finally:
            door.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    failed = 0
    for case in CASES:
        if case[2] and not shutil.which("faketime"):
            print("skip: %s (no faketime)" % case[0])
            continue
        try:
            run(*case)
            print("ok: " + case[0])
        except Exception as failure:
            failed += 1
            print("FAIL: %s: %s" % (case[0], failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
