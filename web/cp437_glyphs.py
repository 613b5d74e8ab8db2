#!/usr/bin/python3
"""Writes the web page's script with the glyphs of code page 437's 0x80-0xFF taken from the
door's own table (pc/cp437.cpp), so that the page and the door's UTF-8 line show the same.

    cp437_glyphs.py CP437_CPP TEMPLATE OUT     (TEMPLATE's @CP437_HIGH@ becomes the list)"""
import re
import sys


def main():
    table, template, out = sys.argv[1:4]
    with open(table, encoding="utf-8") as f:
        source = f.read()
    start = source.index("kGlyphs")
    glyphs = re.findall(r"0x([0-9A-Fa-f]{4})", source[start:source.index("};", start)])
    if len(glyphs) != 256:
        sys.exit("cp437_glyphs.py: %d glyphs in %s, not 256" % (len(glyphs), table))
    high = ", ".join("0x" + g.upper() for g in glyphs[0x80:])
    with open(template, encoding="utf-8") as f:
        text = f.read().replace("@CP437_HIGH@", high)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
