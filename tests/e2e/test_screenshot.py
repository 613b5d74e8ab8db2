#!/usr/bin/python3
"""The README's picture can be made again: docs/screenshot.py draws the door's 80 x 25 screen
to a PNG, with the status bar's light grey on its two bottom rows and the heading in light
blue at the top left."""
import os
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import BUILD_DIR, SOURCE_DIR  # noqa: E402

with tempfile.TemporaryDirectory() as directory:
    out = os.path.join(directory, "screen.png")
    subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "docs", "screenshot.py"),
                    BUILD_DIR, out], check=True, timeout=120)
    image = Image.open(out).convert("RGB")
    width, height = image.size
    cell_w, cell_h = width // 80, height // 25
    assert width == 80 * cell_w and height == 25 * cell_h, image.size
    # The status bar: light grey behind its text (the first cell of row 24 is a blank).
    assert image.getpixel((cell_w // 2, 23 * cell_h + cell_h // 2)) == (0xAA, 0xAA, 0xAA)
    assert image.getpixel((cell_w // 2, 24 * cell_h + 1)) == (0xAA, 0xAA, 0xAA)
    # The door area is black where nothing is written, and the heading's "Z" is light blue.
    assert image.getpixel((79 * cell_w + 1, 1)) == (0, 0, 0)
    z = {image.getpixel((x, y)) for x in range(cell_w) for y in range(cell_h)}
    assert (0x55, 0x55, 0xFF) in z, z
print("ok")
