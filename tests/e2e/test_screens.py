#!/usr/bin/python3
"""What the caller sees is what the sysop sees: the built door runs in tmux (the sysop's
terminal) with a caller on its COM1 line whose screen pyte renders, and in every scenario the
caller's screen and the door area (rows 1 to 23) must agree cell for cell, characters and
colours: the daily message with ANSI and without, over Debian's telnet client, a chat typed
from both sides with its word wrap and the repaint after ESC, the repaint after a DOS shell,
the paged display of the sample ANSI art with its prompts, and output aimed at the status
rows, which stay the sysop's."""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BUILD_DIR, expect, remote_door, row_text, set_drop_line,
                     wait_same, work_dir)

PAGER = os.path.join(BUILD_DIR, "tests", "door_pager")
PROMPT = "<S>top, <N>onstop or <ENTER> for more? "


def status_bar_intact(pane, name):
    """The status bar with the caller's name and the time left, black on light grey, all in
    one frame: the door may be redrawing it when a frame is taken (after a shell, say)."""
    def intact():
        rows = pane.rows()
        bar = rows[23][:80] + rows[24][:80]
        return (name in row_text(rows[23]) and "Time Left:" in row_text(rows[24]) and
                {c.bg for c in bar} == {7} and {c.fg for c in bar if c.ch != " "} == {0})

    pane.wait("the status bar with %r, black on light grey" % name, intact)


def test_daily_message_with_ansi(workdir):
    door = remote_door(workdir, "gap.cfg")
    try:
        door.caller.wait_text("Press any key to continue...")
        rows = wait_same(door.pane, door.caller, "the daily message")
        colours = {row_no: {c.fg for c in rows[row_no] if c.ch != " "} for row_no in (0, 1, 2)}
        expect(colours == {0: {9}, 1: {9}, 2: {13}}, "heading colours %r" % colours)
        status_bar_intact(door.pane, "Marta Kowalczyk")
        door.caller.send(b" ")
        expect(door.pane.exit_status() == 0, "the caller's key: status not 0")
        door.caller.wait_closed()
    finally:
        door.close()


def test_daily_message_without_ansi(workdir):
    set_drop_line(os.path.join(workdir, "gap", "DOOR.SYS"), 20, "NG")
    door = remote_door(workdir, "gap.cfg")
    try:
        door.caller.wait_text("Press any key to continue...")
        rows = wait_same(door.pane, door.caller, "the daily message without ANSI")
        expect(b"\x1b" not in door.caller.raw, "an escape sequence went to a caller without "
               "ANSI: %r" % door.caller.raw[:200])
        expect(all(c.fg in (7, None) and c.bg == 0 for row in rows[:23] for c in row),
               "colours on a screen without ANSI:\n" + door.pane.screen())
        expect(door.pane.text_rows()[0] == "Zelquin- BBS Logon Messenger Ver. 1.5",
               "heading: " + door.pane.text_rows()[0])
        door.caller.send(b"\r")
        expect(door.pane.exit_status() == 0, "status not 0")
    finally:
        door.close()


def test_daily_message_over_telnet(workdir):
    # The sysop's terminal is larger than the PC's screen this time: 100 x 30.
    door = remote_door(workdir, "gap.cfg", line="telnet", telnet_client=True,
                      size=(100, 30))
    try:
        door.caller.wait_text("Press any key to continue...")
        wait_same(door.pane, door.caller, "the daily message through Debian's telnet")
        status_bar_intact(door.pane, "Marta Kowalczyk")
        door.caller.send(b"k")
        expect(door.pane.exit_status() == 0, "status not 0")
        door.caller.wait_text("Connection closed by foreign host.")
    finally:
        door.close()


def test_chat_from_both_sides(workdir):
    door = remote_door(workdir, "gap.cfg")
    pane, caller = door.pane, door.caller
    try:
        caller.wait_text("Press any key to continue...")
        before = wait_same(pane, caller, "before the chat")
        pane.keys("F10")
        caller.wait_text("Chat mode entered..........")
        pane.type("Hello from the sysop")
        pane.keys("Enter")
        caller.wait_text("Hello from the sysop")
        # Each side's words run past column 80: the last word moves to the next row whole.
        caller_words = ("The caller types a long line of words that has to wrap at the end of "
                        "the row without cutting a word in two")
        caller.send(caller_words.encode() + b"\r")
        caller.wait_text("cutting a word in two")
        sysop_words = ("Then the sysop answers with a line just as long, which wraps the same "
                       "way on both screens: word in")
        pane.type(sysop_words)
        caller.wait_text("both screens: word in")
        rows = wait_same(pane, caller, "the chat")
        texts = [("".join(c.ch for c in row)).rstrip() for row in rows]
        for words, colour in ((caller_words, 11), (sysop_words, 15)):
            first = next((i for i, t in enumerate(texts) if t == words[:len(t)] and
                          t.startswith(words[:10])), None)
            expect(first is not None, "no row begins %r:\n%s" % (words[:10], pane.screen()))
            expect(not texts[first].endswith(" ") and len(texts[first]) < 80 and
                   " ".join(texts[first:first + 2]) == words,
                   "%r did not wrap at a word:\n%s" % (words[:10], pane.screen()))
            expect({c.fg for c in rows[first] + rows[first + 1] if c.ch != " "} == {colour},
                   "%r is not in colour %d" % (words[:10], colour))
        expect(rows[texts.index("Hello from the sysop")][0].fg == 15,
               "the sysop's words are not white")
        pane.keys("BSpace", "BSpace", "BSpace")
        caller.wait("the sysop's backspaces", lambda: "screens: word" in caller.text() and
                    "screens: word in" not in caller.text())
        wait_same(pane, caller, "after the sysop's backspaces")

        pane.keys("Escape")
        caller.wait_text("Chat mode ended..........")
        caller.wait("the repaint", lambda: "Chat mode" not in caller.text())
        after = wait_same(pane, caller, "the repaint after the chat")
        expect(after[:23] == before[:23], "the repaint differs from the screen before the "
               "chat:\n" + pane.screen())
        caller.send(b"x")
        expect(pane.exit_status() == 0, "status not 0")
    finally:
        door.close()


def test_repaint_after_a_shell(workdir):
    door = remote_door(workdir, "gap.cfg")
    pane, caller = door.pane, door.caller
    try:
        caller.wait_text("Press any key to continue...")
        before = wait_same(pane, caller, "before the shell")
        pane.keys("M-d")
        pane.wait_text("Type EXIT to return to the door.....")
        pane.type("echo shell-$((6 * 7))")
        pane.keys("Enter")
        pane.wait_text("shell-42")
        caller.pump(0.2)
        expect("shell" not in caller.text(), "the caller saw the shell:\n" + caller.text())
        pane.type("exit")
        pane.keys("Enter")
        pane.wait_gone("shell-42")
        after = wait_same(pane, caller, "the repaint after the shell")
        expect(after[:23] == before[:23], "the repaint differs from the screen before the "
               "shell:\n" + pane.screen())
        status_bar_intact(pane, "Marta Kowalczyk")
        pane.keys("F9")
        expect(pane.exit_status() == 0, "F9 after the shell: status not 0")
    finally:
        door.close()


def test_paged_ansi_art(workdir):
    door = remote_door(workdir, "gap.cfg", program=PAGER)
    pane, caller = door.pane, door.caller
    try:
        # 49 lines: a prompt after lines 22 and 44.
        caller.wait_text(PROMPT.rstrip())
        rows = wait_same(pane, caller, "the first page")
        texts = pane.text_rows()
        expect(texts[22] == PROMPT.rstrip(), "row 23 is not the prompt: %r" % texts[22])
        expect(texts[0].startswith("\u2554\u2550") and rows[0][0].fg == 14 and
               rows[0][0].bg == 1, "the frame of the art in yellow on blue:\n" + pane.screen())
        chart = next(i for i, t in enumerate(texts) if t.startswith(" 00 +"))
        expect([(c.fg, c.bg) for c in rows[chart + 1][:5]] == [(None, 4)] + [(0, 4)] * 2 +
               [(None, 4), (8, 4)], "the colour chart's second row: %r" % rows[chart + 1][:5])
        blink = rows[texts.index("Blinking on grey and steady green")]
        expect(blink[0].blink and blink[0].fg == 12 and not blink[20].blink,
               "blinking light red, then steady")
        caller.send(b"x")  # not an answer: the prompt stays
        caller.send(b"\r")
        caller.wait("the second prompt", lambda: "Line 44" in caller.text() and
                    caller.text_rows()[22] == PROMPT.rstrip())
        rows = wait_same(pane, caller, "the second page")
        pane.type("n")  # the sysop's key answers the prompt too: nonstop to the end
        caller.wait_text("Press any key to leave the pager...")
        wait_same(pane, caller, "the end of the art")
        expect(PROMPT.rstrip() not in caller.text(), "a prompt after nonstop")
        status_bar_intact(pane, "Marta Kowalczyk")
        caller.send(b"q")
        expect(pane.exit_status() == 0, "status not 0")
    finally:
        door.close()


def test_output_aimed_at_the_status_rows(workdir):
    # Cursor positions and movements beyond row 23 and a screen's worth of scrolling: the door
    # area follows the caller's terminal, the status rows stay the sysop's.
    art = ["\x1b[0;1;37;41mRow one\x1b[0m",
           "\x1b[25;1H\x1b[0;1;33mAimed at row 25\x1b[0m",
           "\x1b[24;70H\x1b[0;32mrow 24\x1b[0m",
           "\x1b[20;5H\x1b[10B\x1b[0;35mten rows down\x1b[0m",
           "\x1b[99;99Hcorner"]
    art += ["scroll %02d \x1b[0;1;34m\xdb\xdb\xdb\x1b[0m" % i for i in range(30)]
    art += ["\x1b[25;40H\x1b[0;1;36mlast words\x1b[0m"]
    with open(os.path.join(workdir, "ZELQUIN.ANS"), "wb") as f:
        f.write(("\r\n".join(art) + "\r\n").encode("latin-1"))
    door = remote_door(workdir, "gap.cfg", program=PAGER)
    pane, caller = door.pane, door.caller
    try:
        caller.wait_text(PROMPT.rstrip())
        wait_same(pane, caller, "output aimed below the door area")
        status_bar_intact(pane, "Marta Kowalczyk")
        caller.send(b"\r")
        caller.wait_text("Press any key to leave the pager...")
        wait_same(pane, caller, "the rest of it")
        expect(pane.text_rows()[21].endswith("last words"), "not on row 22:\n" + pane.screen())
        status_bar_intact(pane, "Marta Kowalczyk")
        caller.send(b" ")
        expect(pane.exit_status() == 0, "status not 0")
    finally:
        door.close()


def main():
    tests = [test_daily_message_with_ansi, test_daily_message_without_ansi,
             test_daily_message_over_telnet, test_chat_from_both_sides,
             test_repaint_after_a_shell, test_paged_ansi_art,
             test_output_aimed_at_the_status_rows]
    only = sys.argv[1:]
    failed = 0
    for test in tests:
        if only and test.__name__ not in only:
            continue
        workdir = work_dir()
        try:
            test(workdir)
            print("ok: " + test.__name__)
        except Exception as failure:
            failed += 1
            print("FAIL: %s: %s" % (test.__name__, failure))
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
