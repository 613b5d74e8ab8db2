#!/usr/bin/python3
"""The built door started from the sample configuration and drop file of each BBS type, in a
real terminal (tmux, 80 x 25): remote, with a caller on a TCP line attached to the COM port the
drop file names (a different port for several types), the caller's screen agreeing with the
door area; and local, from the same drop file rewritten as the BBS writes it for a local
caller. The status bar shows the drop file's caller, the rate (or LOCAL) and the minutes left."""
import os
import shlex
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZELQUIN, Pane, expect, remote_door, set_drop_line, wait_same, work_dir


def pcb_edit(offset, text):
    def edit(workdir):
        path = os.path.join(workdir, "pcb", "PCBOARD.SYS")
        data = bytearray(open(path, "rb").read())
        data[offset:offset + len(text)] = text.encode()
        open(path, "wb").write(bytes(data))
    return edit


def line_edit(path, number, text):
    return lambda workdir: set_drop_line(os.path.join(workdir, path), number, text)


def port_edits(bbs, port):
    """The drop file rewritten to name COM`port`."""
    return {
        "gap": [line_edit("gap/DOOR.SYS", 1, "COM%d:" % port)],
        "pcb": [pcb_edit(125, str(port))],
        "sf": [line_edit("sf/SFDOORS.DAT", 6, str(port))],
        "rbbs": [line_edit("rbbs/DORINFO1.DEF", 4, "COM%d" % port)],
        "wc": [line_edit("wc/CALLINFO.BBS", 29, "COM%d" % port)],
        "tribbs": [line_edit("tribbs/TRIBBS.SYS", 12, str(port))],
        "wwiv": [line_edit("wwiv/CHAIN.TXT", 21, str(port))],
    }[bbs]


# How each package writes a local caller: no port and a rate of 0 (or its word for local).
LOCAL_EDITS = {
    "gap": [line_edit("gap/DOOR.SYS", 1, "COM0:")],
    "pcb": [pcb_edit(18, "Local"), pcb_edit(125, "0")],
    "sf": [line_edit("sf/SFDOORS.DAT", 5, "0"), line_edit("sf/SFDOORS.DAT", 6, "0")],
    "rbbs": [line_edit("rbbs/DORINFO1.DEF", 4, "COM0"),
             line_edit("rbbs/DORINFO1.DEF", 5, "0 BAUD,N,8,1")],
    "wc": [line_edit("wc/CALLINFO.BBS", 2, "5"), line_edit("wc/CALLINFO.BBS", 29, "COM0")],
    "tribbs": [line_edit("tribbs/TRIBBS.SYS", 12, "0"), line_edit("tribbs/TRIBBS.SYS", 13, "0")],
    "wwiv": [line_edit("wwiv/CHAIN.TXT", 20, "0"), line_edit("wwiv/CHAIN.TXT", 21, "0")],
}

# BBS type, the caller's name, rate, minutes left, the COM port used remotely.
CASES = [
    ("gap", "Marta Kowalczyk", 19200, 45, 1),
    ("pcb", "WINIFRED ASHCOMBE", 14400, 58, 2),
    ("sf", "Rupert Vance", 14400, 33, 3),
    ("rbbs", "OSWALD PETTIGREW", 9600, 38, 4),
    ("wc", "DELIA MORGENSTERN", 19200, 52, 2),
    ("tribbs", "Henrietta Quill", 28800, 75, 3),
    ("wwiv", "Imogen Hale", 57600, 40, 1),
]


def check_status_bar(pane, bbs, name, rate_text, minutes):
    # Waited for as a whole: a frame may show the bar while the door redraws it.
    wanted = ((name, 23), (rate_text, 24), ("Time Left: %3d" % minutes, 24))

    def shown():
        rows = pane.text_rows()
        return len(rows) == 25 and all(text in rows[row] for text, row in wanted)

    pane.wait("%s's status bar with %s" % (bbs, " and ".join(repr(t) for t, _ in wanted)), shown)


def remote(bbs, name, rate, minutes, port):
    workdir = work_dir()
    try:
        for edit in port_edits(bbs, port):
            edit(workdir)
        door = remote_door(workdir, bbs + ".cfg", com=port)
        try:
            door.caller.wait_text("Press any key to continue...")
            check_status_bar(door.pane, bbs, name, "(%d)" % rate, minutes)
            wait_same(door.pane, door.caller, bbs + " on COM%d" % port)
            door.caller.send(b"\r")
            expect(door.pane.exit_status() == 0, bbs + ": status not 0")
        finally:
            door.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def local(bbs, name, minutes):
    workdir = work_dir()
    try:
        for edit in LOCAL_EDITS[bbs]:
            edit(workdir)
        pane = Pane("%s --console=tty %s.cfg 2>stderr" % (shlex.quote(ZELQUIN), bbs), workdir)
        try:
            pane.wait_text("Press any key to continue...")
            check_status_bar(pane, bbs, name, "(LOCAL)", minutes)
            pane.type("x")
            expect(pane.exit_status() == 0, bbs + " local: status not 0")
        finally:
            pane.close()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    failed = 0
    for bbs, name, rate, minutes, port in CASES:
        for what, run in (("remote on COM%d" % port, lambda: remote(bbs, name, rate, minutes,
                                                                      port)),
                          ("local", lambda: local(bbs, name, minutes))):
            try:
                run()
                print("ok: %s %s" % (bbs, what))
            except Exception as failure:
                failed += 1
                print("FAIL: %s %s: %s" % (bbs, what, failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
