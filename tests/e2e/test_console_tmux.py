#!/usr/bin/python3
"""The terminal console in a real terminal (tmux): the ansi_viewer test program shows a code
page 437 ANSI art file, and the pane's cells (read with `tmux capture-pane -e`) must hold the
right glyphs, colours and renditions; the keys tmux sends must reach kbd_get_key as a PC
keyboard gives them; the command interpreter runs in the normal terminal and the screen comes
back after it; a small terminal gets a message; each BEL rings the terminal's bell once; and
every way out gives the terminal back (its screen, its cursor and its tty modes)."""

import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD_DIR, DATA, Failure, Pane, wait_for  # noqa: E402

VIEWER = os.path.join(BUILD_DIR, "tests", "ansi_viewer")

failures = []
passes = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    (passes if ok else failures).append(what)


def viewer(args, directory=DATA):
    """The viewer with `args` in the sysop's terminal, which counts the bells it rings."""
    return Pane(shlex.quote(VIEWER) + " --console=tty " + args, directory, bells=True)


def pane_row(pane, n):
    return pane.text_rows()[n]


def waited(pane, predicate, what, timeout=15):
    """Checks that predicate comes true: a passed or failed check."""
    try:
        wait_for(what, predicate, timeout)
    except Failure:
        check(False, what + " (screen was:\n" + pane.screen() + ")")
        return False
    check(True, what)
    return True


def test_colour_screen_keys_and_shell():
    pane = viewer("SAMPLE.ANS")
    try:
        if not waited(pane, lambda: "keys:" in pane.screen(), "the viewer shows its file"):
            return
        rows = pane.sgr_rows()
        top = "".join(c.ch for c in rows[0][:22])
        check(top == "\u2554" + "\u2550" * 20 + "\u2557", "double-line box top: " + top)
        check(all(c.fg == 11 and c.bg == 4 for c in rows[0][:22]),
              "box in bright yellow on blue")
        inner = "".join(c.ch for c in rows[1][1:16])
        check(inner == " \u263a\u263b\u2665\u2666\u2663\u2660 \u2591\u2592\u2593\u2588\u2584\u2580\u25a0",
              "control-code glyphs, shades and blocks: " + inner)
        check(all(c.fg == 7 and c.bg == 4 for c in rows[1][1:16]), "light grey on blue inside")
        check(rows[2][0].ch == "\u255a" and rows[2][21].ch == "\u255d", "box bottom corners")
        line4 = "".join(c.ch for c in rows[3])
        check(line4.startswith("BLINK green cyan grey"), "fourth row text: " + line4)
        check(all(c.blink and c.fg == 1 for c in rows[3][0:5]), "BLINK blinks in red")
        check(not rows[3][6].blink and rows[3][6].fg == 2, "green is green, not blinking")
        check(rows[3][12].fg == 14, "bright cyan")
        check(rows[3][17].fg == 0 and rows[3][17].bg == 7, "black on light grey")
        line5 = "".join(c.ch for c in rows[4][:11])
        check(line5 == "\u00df\u03c0\u03a3\u00c7\u00fc\u00e9 \u266b\u2191\u2193\u2192",
              "Greek, accented letters and arrows: " + line5)
        check(all(c.fg == 5 for c in rows[4][:6]), "in magenta")
        ten = rows[9][29:32]
        check("".join(c.ch for c in ten) == "TEN" and all(c.fg == 15 and c.bg == 1 for c in ten),
              "cursor positioning and bright white on red")

        pane.keys("F6", "F7", "F9", "F10", "Home", "M-d", "Escape", "Enter", "BSpace")
        want = "keys: 320 321 323 324 327 288 27 13 8"
        waited(pane, lambda: pane_row(pane, 24).rstrip() == want, "keys arrive as " + want)
        pane.keys("a", "Z", "C-c", "Tab", "F1", "F12", "Up", "PageDown", "Delete")
        want_more = want + " 97 90 3 9 315 390 328 337 339"
        waited(pane, lambda: pane_row(pane, 24).rstrip() == want_more[-80:],
               "more keys: " + want_more)
        check(pane.flag("alternate_on") == "1", "the console has the alternate screen")

        # The command interpreter runs in the normal terminal; the screen comes back after.
        pane.keys("s")
        if waited(pane, lambda: "SHELL$" in pane.screen(), "the shell's prompt appears"):
            check(pane.flag("alternate_on") == "0", "the shell runs on the normal screen")
            pane.type("pwd; exit 3")
            pane.keys("Enter")
            waited(pane, lambda: "shell=3" in pane_row(pane, 24), "back in the door after EXIT")
            check(pane_row(pane, 0).startswith("\u2554\u2550"), "the screen was repainted")
            check(pane.sgr_rows()[0][0].fg == 11, "in its colours")

        # Too small a terminal: a message; the screen again once it is large enough.
        pane.tmux("resize-window", "-t", "door", "-x", "70", "-y", "20")
        waited(pane, lambda: "needs 80x25" in pane.screen(), "message on a 70x20 terminal")
        pane.tmux("resize-window", "-t", "door", "-x", "80", "-y", "25")
        waited(pane, lambda: pane_row(pane, 0).startswith("\u2554\u2550") and
               "shell=3" in pane.screen(), "the screen comes back at 80x25")

        pane.keys("q")
        waited(pane, lambda: pane.status() == 0, "q ends the program with status 0")
        check(pane.flag("alternate_on") == "0", "the terminal is back on its normal screen")
        check(pane.flag("cursor_flag") == "1", "with its cursor shown")
        check(pane.tty_modes_back(), "and its tty modes")
        check(pane.bell_count() == 0, "no bell rang for a file without BEL")
    finally:
        pane.close()


# Code page 437's pictures of the control codes (0 shows as a blank) and of 0x7F; Python's
# cp437 codec gives the rest.
CONTROL_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
                  "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191"
                  "\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def glyph(code):
    if code < 0x20:
        return CONTROL_GLYPHS[code]
    return "\u2302" if code == 0x7F else bytes([code]).decode("cp437")


def test_every_glyph_and_colour():
    # Rows 1-8: each code in a slot of two cells. BEL, TAB, FF and 0x7F mean something to the
    # terminal, so they follow an ESC, which shows as its own glyph before them; ESC itself is
    # shown by ESC x. BS, LF and CR always move the cursor and cannot be shown this way.
    # Rows 10-17: a cell in each of the 16 foregrounds on each of the 8 backgrounds.
    art = bytearray()
    for code in range(256):
        if code in (8, 10, 13):
            continue
        art += b"\x1b[%d;%dH" % (1 + code // 32, 1 + code % 32 * 2)
        if code in (7, 9, 12, 0x7F):
            art += b"\x1b" + bytes([code])
        elif code == 27:
            art += b"\x1bx"
        else:
            art += bytes([code])
    for bg in range(8):
        art += b"\x1b[%d;1H" % (10 + bg)
        for fg in range(16):
            art += b"\x1b[0;%s3%d;4%dm#" % (b"1;" if fg >= 8 else b"", fg % 8, bg)
    art += b"\x1b[0m"
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "CODES.ANS"), "wb") as f:
            f.write(bytes(art))
        pane = viewer("CODES.ANS", directory)
        try:
            if not waited(pane, lambda: "keys:" in pane.screen(), "the viewer shows every code"):
                return
            rows = pane.sgr_rows()
            wrong = []
            for code in range(256):
                if code in (8, 10, 13):
                    continue
                row, col = code // 32, code % 32 * 2
                if code in (7, 9, 12, 0x7F):
                    shown = rows[row][col].ch + rows[row][col + 1].ch
                    want = glyph(27) + glyph(code)
                else:
                    shown, want = rows[row][col].ch, glyph(code)
                if shown != want:
                    wrong.append("%02X: %r for %r" % (code, shown, want))
            check(not wrong, "every code shows its glyph: " + ", ".join(wrong[:8]))
            wrong = []
            for bg in range(8):
                for fg in range(16):
                    cell = rows[9 + bg][fg]
                    if cell.ch != "#" or cell.fg != fg or (cell.bg or 0) != bg:
                        wrong.append("fg %d bg %d: %r %r %r" % (fg, bg, cell.ch, cell.fg, cell.bg))
            check(not wrong, "16 foregrounds on 8 backgrounds: " + ", ".join(wrong[:8]))
            # The cursor stands where the BIOS has it (after the last '#', row 17, column 17)
            # and is hidden and shown with the BIOS's cursor shape.
            where = (pane.flag("cursor_y"), pane.flag("cursor_x"), pane.flag("cursor_flag"))
            check(where == ("16", "16", "1"), "the cursor shown at row 17, column 17: %r" % (where,))
            pane.keys("h")
            waited(pane, lambda: pane.flag("cursor_flag") == "0" and
                   "hidden" in pane_row(pane, 24), "the cursor hidden with its shape")
            pane.keys("c")
            waited(pane, lambda: pane.flag("cursor_flag") == "1" and
                   "shown" in pane_row(pane, 24), "and shown again")
            check((pane.flag("cursor_y"), pane.flag("cursor_x")) == ("16", "16"),
                  "where it was")
            pane.keys("q")
            waited(pane, lambda: pane.status() == 0, "the codes run ends with status 0")
        finally:
            pane.close()


def test_each_bel_rings_once():
    # Each BEL is two tones of a quarter second; the terminal rings once for each BEL, not for
    # each tone, and the text after the bells still shows.
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "BELLS.ANS"), "wb") as f:
            f.write(b"two bells:\x07\x07 rung\r\n")
        pane = viewer("BELLS.ANS", directory)
        try:
            if waited(pane, lambda: "keys:" in pane.screen(), "the viewer shows the bells file"):
                check(pane_row(pane, 0).rstrip() == "two bells: rung", "text around the bells")
                waited(pane, lambda: pane.bell_count() == 2, "two BELs ring two bells", 5)
            pane.keys("q")
            waited(pane, lambda: pane.status() == 0, "the bells run ends with status 0")
            check(pane.bell_count() == 2, "and no more bells")
        finally:
            pane.close()


def test_monochrome_attributes():
    pane = viewer("--adapter=mono SAMPLE.ANS")
    try:
        if not waited(pane, lambda: "keys:" in pane.screen(), "the viewer shows its file (mono)"):
            return
        rows = pane.sgr_rows()
        box = rows[0][:22]
        check(all(c.bold and not c.reverse and c.fg in (7, None) and c.bg in (0, None)
                  for c in box), "mode 7: attribute 0x1E is intense, no colour")
        grey = rows[3][17:22]
        check(all(c.reverse for c in grey), "mode 7: attribute 0x70 is reverse")
        green = rows[3][6:11]
        check(all(not c.bold and not c.reverse and not c.underline for c in green),
              "mode 7: attribute 0x02 is normal")
        check(all(c.blink for c in rows[3][0:5]), "mode 7: blink")
        pane.keys("q")
        waited(pane, lambda: pane.status() == 0, "mono run ends with status 0")
    finally:
        pane.close()


def test_start_up_failure_stays_readable():
    pane = viewer("NOFILE.ANS")
    try:
        waited(pane, lambda: pane.status() == 1, "a failed start ends with status 1")
        check("\u25a0 cannot open NOFILE.ANS" in pane.screen(),
              "its message stays in the terminal:\n" + pane.screen())
        check(pane.flag("alternate_on") == "0", "on the normal screen")
        check(pane.tty_modes_back(), "with the tty's modes back")
    finally:
        pane.close()


def test_signals_give_the_terminal_back():
    for signame, status in (("TERM", "143"), ("HUP", "129"), ("INT", "130"), ("SEGV", "139")):
        pidfile = tempfile.NamedTemporaryFile(delete=False)
        pidfile.close()
        pane = Pane("sh -c %s" % shlex.quote("echo $$ > %s; exec %s --console=tty SAMPLE.ANS" % (
            pidfile.name, shlex.quote(VIEWER))), DATA, bells=True)
        try:
            if not waited(pane, lambda: "keys:" in pane.screen(), "viewer up for SIG" + signame):
                continue
            pid = int(open(pidfile.name).read())
            subprocess.run(["kill", "-" + signame, str(pid)], check=True)
            waited(pane, lambda: pane.status() == int(status),
                   "SIG%s ends it with status %s" % (signame, status))
            check(pane.flag("alternate_on") == "0", "SIG%s: normal screen back" % signame)
            check(pane.flag("cursor_flag") == "1", "SIG%s: cursor shown" % signame)
            check(pane.tty_modes_back(), "SIG%s: tty modes back" % signame)
        finally:
            pane.close()
            os.unlink(pidfile.name)


def main():
    if not os.access(VIEWER, os.X_OK):
        print("ansi_viewer not built at " + VIEWER)
        return 1
    test_colour_screen_keys_and_shell()
    test_monochrome_attributes()
    test_every_glyph_and_colour()
    test_each_bel_rings_once()
    test_start_up_failure_stays_readable()
    test_signals_give_the_terminal_back()
    print("%d passed, %d failed" % (len(passes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
