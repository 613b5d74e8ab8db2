#!/usr/bin/python3
"""Makes docs/screen.png, the README's picture of the sysop's screen: the built door runs on
samples/gap.cfg in tmux (80 x 25) with a caller on a TCP line, the pane is read with
`tmux capture-pane -e` and its cells are drawn in the PC's colours with DejaVu Sans Mono.

    docs/screenshot.py [BUILD_DIR [PNG]]      (defaults: build, docs/screen.png)

Needs tmux, faketime (the clock is set so that the same message is picked every time),
python3-pyte, python3-pil and fonts-dejavu-core."""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
os.environ.setdefault("SOURCE_DIR", ROOT)
if len(sys.argv) > 1:
    os.environ["ZELQUIN"] = os.path.join(os.path.abspath(sys.argv[1]), "zelquin")
os.environ.setdefault("ZELQUIN", os.path.join(ROOT, "build", "zelquin"))

import harness  # noqa: E402  (after the environment it reads)

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
# The VGA text palette, by PC colour number.
PALETTE = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
           (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
           (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
           (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]


def render(rows, path, size=18):
    font = ImageFont.truetype(FONT, size)
    left, top, right, bottom = font.getbbox("M")
    width = round(font.getlength("M"))
    ascent, descent = font.getmetrics()
    height = ascent + descent
    image = Image.new("RGB", (width * len(rows[0]), height * len(rows)), PALETTE[0])
    draw = ImageDraw.Draw(image)
    for y, row in enumerate(rows):
        for x, cell in enumerate(row):
            box = (x * width, y * height, (x + 1) * width - 1, (y + 1) * height - 1)
            draw.rectangle(box, fill=PALETTE[cell.bg])
            if cell.ch != " ":
                draw.text((x * width, y * height), cell.ch, font=font, fill=PALETTE[cell.fg])
    image.save(path, optimize=True)


def main():
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "screen.png")
    workdir = harness.work_dir("zq-screenshot-")
    door = harness.remote_door(workdir, "gap.cfg", faketime="@2026-12-24 14:02:00")
    try:
        door.caller.wait_text("Press any key to continue...")
        rows = harness.wait_same(door.pane, door.caller, "the picture")
        render(rows, out)
        door.caller.send(b"x")
        door.pane.exit_status()
    finally:
        door.close()
    print("wrote " + out)


if __name__ == "__main__":
    main()
