#!/usr/bin/python3
"""Bytes the terminal console writes to the sysop's terminal for a long burst of ANSI art.

Runs the ansi_viewer test program on a pseudo-terminal of 80 x 25 twice: once with a burst of
a few megabytes of ANSI art (screens of coloured text, boxes and cursor moves) that ends on a
final screen, and once with that final screen alone. Both runs start the console the same way
and end on the same picture, so the second run's bytes are what a full redraw of the final
screen needs; the burst should cost the terminal no more than that, not a frame per byte (nor
60 frames a second of pictures nobody can read). Also checks, with pyte as an independent
terminal emulator, that both runs leave the same picture on the terminal.

usage: bench/console_bytes.py [BUILD_DIR] [MEGABYTES]   (defaults: build, 3)
"""

import os
import pty
import random
import select
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
MEGABYTES = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
VIEWER = os.path.join(BUILD, "tests", "ansi_viewer")
E = b"\x1b"


def random_screen(rng):
    out = [E + b"[2J"]
    for row in range(1, 24):
        out.append(E + b"[%d;1H" % row)
        for _ in range(8):
            out.append(E + b"[0;%s%d;%dm" % (b"1;" if rng.random() < 0.5 else b"",
                                             30 + rng.randrange(8), 40 + rng.randrange(8)))
            out.append(bytes(rng.choice(b"\xb0\xb1\xb2\xdb\xc4\xcd\xba\xb3ABCxyz#* ")
                             for _ in range(10)))
    return b"".join(out)


def final_screen():
    out = [E + b"[2J" + E + b"[0;1;33;44m"]
    for row in range(1, 24):
        out.append(E + b"[%d;1H" % row)
        out.append(E + b"[%d;%dm" % (31 + row % 7, 40 + row % 8))
        out.append(b"\xc9\xcd\xcd\xbb final screen row %02d \xb0\xb1\xb2\xdb" % row)
        out.append(bytes(0x80 + (row * 5 + i) % 128 for i in range(40)))
    return b"".join(out) + E + b"[0m"


def run(art_path):
    """Runs the viewer on the file; returns (bytes written until it waits for a key, seconds,
    everything it wrote)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(os.path.dirname(art_path))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        os.execve(VIEWER, [VIEWER, os.path.basename(art_path)], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    data = bytearray()
    start = time.time()
    shown_at = None
    while True:
        r, _, _ = select.select([fd], [], [], 1.0)
        if not r:
            if b"keys:" in data:
                break  # quiet for a second after the key prompt: the burst is over
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
        if shown_at is None and b"keys:" in data:
            shown_at = time.time()
    shown = len(data)
    os.write(fd, b"q")
    try:
        while True:
            r, _, _ = select.select([fd], [], [], 5.0)
            if not r:
                break
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            data += chunk
    except OSError:
        pass
    os.waitpid(pid, 0)
    return shown, (shown_at or time.time()) - start, bytes(data[:shown])


def picture(output):
    """The terminal's picture as pyte sees it: every glyph, and the colours of every cell that
    is not blank (pyte does not fill erased cells with the current background, as the
    terminals curses drives do, so a blank's colours are no fair comparison)."""
    try:
        import pyte
    except ImportError:
        return None
    screen = pyte.Screen(80, 25)
    stream = pyte.ByteStream(screen)
    stream.feed(output)
    return [(line, [(x, c.fg, c.bg, c.bold) for x, c in
                     ((x, screen.buffer[y][x]) for x in range(80)) if c.data != " "])
            for y, line in enumerate(screen.display)]


def main():
    if not os.access(VIEWER, os.X_OK):
        print("build the tests first: " + VIEWER + " is missing")
        return 1
    rng = random.Random(437)
    parts = []
    size = 0
    while size < MEGABYTES * 1e6:
        s = random_screen(rng)
        parts.append(s)
        size += len(s)
    final = final_screen()
    with tempfile.TemporaryDirectory() as tmp:
        burst_path = os.path.join(tmp, "BURST.ANS")
        final_path = os.path.join(tmp, "FINAL.ANS")
        with open(burst_path, "wb") as f:
            f.write(b"".join(parts) + final)
        with open(final_path, "wb") as f:
            f.write(final)
        burst_bytes, burst_secs, burst_out = run(burst_path)
        final_bytes, _, final_out = run(final_path)
    art = size + len(final)
    print("ANSI art fed to the local terminal: %d bytes (%d screens)" % (art, len(parts) + 1))
    print("shown in %.3f s (%.1f MB/s through the PC and the console)" %
          (burst_secs, art / burst_secs / 1e6))
    print("bytes to the terminal, burst:        %d" % burst_bytes)
    print("bytes to the terminal, final alone:  %d" % final_bytes)
    print("burst / final-screen redraw:          %.2f" % (burst_bytes / final_bytes))
    print("burst within a full redraw:          %s" % ("yes" if burst_bytes <= final_bytes else "NO"))
    a, b = picture(burst_out), picture(final_out)
    if a is not None:
        print("same picture on the terminal (pyte): %s" % ("yes" if a == b else "NO"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
