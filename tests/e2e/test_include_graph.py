#!/usr/bin/python3
"""The include graph of the source runs downwards: each folder includes only itself and the
folders below it (app over door, door over serial and console, those over pc; host over pc),
the one way up being the local ANSI terminal's call of the status-bar redraw; in console/,
direct video includes none of the modules above it; and inside pc/
no chip (UART, PIC, video adapter, clock, keyboard, DOS files) reaches pc/machine.h, directly
or through the headers it includes."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SOURCE_DIR  # noqa: E402

MAY_INCLUDE = {
    "app": {"app", "door"},
    "door": {"door", "serial", "console", "pc"},
    "serial": {"serial", "pc"},
    "console": {"console", "pc"},
    "pc": {"pc"},
    "host": {"host", "pc"},
}
# The local terminal redraws the status bar after output that scrolled or cleared it.
UPWARD = {("console/ansi.cpp", "door/door_status.h")}
# Inside console/, direct video is below the terminal, the windows and the keyboard.
ABOVE = {"console/video": {"console/ansi.h", "console/window.h", "console/keyboard.h"}}
CHIPS = re.compile(r"pc/(uart16550|pic8259|video_adapter|clock|keyboard|dos_file\w*)\.(h|cpp)$")


def includes():
    """Each source file under the folders above and the project headers it includes."""
    graph = {}
    for folder in MAY_INCLUDE:
        for name in sorted(os.listdir(os.path.join(SOURCE_DIR, folder))):
            if name.endswith((".h", ".cpp")):
                path = folder + "/" + name
                with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
                    graph[path] = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
    return graph


def reaches(graph, start, goal):
    seen, todo = set(), [start]
    while todo:
        path = todo.pop()
        if path == goal:
            return True
        if path not in seen:
            seen.add(path)
            todo += graph.get(path, [])
    return False


def problems(graph):
    found = []
    for path, included in graph.items():
        folder = path.split("/")[0]
        for header in included:
            if header.split("/")[0] not in MAY_INCLUDE[folder] and (path, header) not in UPWARD \
                    or header in ABOVE.get(path.rsplit(".", 1)[0], ()):
                found.append("%s includes %s" % (path, header))
        if CHIPS.match(path) and reaches(graph, path, "pc/machine.h"):
            found.append("%s (a chip) reaches pc/machine.h" % path)
    return found


def main():
    graph = includes()
    found = problems(graph)
    for problem in found:
        print("FAIL: " + problem)
    # The check sees what it checks: an edge against the arrows is found.
    graph["pc/clock.cpp"] = graph["pc/clock.cpp"] + ["pc/machine.h"]
    graph["serial/hangup.cpp"] = graph["serial/hangup.cpp"] + ["door/door_info.h"]
    seeded = problems(graph)
    if len(seeded) != len(found) + 2:
        print("FAIL: the check misses edges against the arrows: %r" % seeded)
        return 1
    if found:
        return 1
    print("%d files; every include runs downwards" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
