#!/usr/bin/python3
"""The include graph of the source runs downwards: each folder includes only itself and the
folders below it (app over door, door over serial and console, those over pc; host over pc),
the one way up being the local ANSI terminal's call of the status-bar redraw; in console/,
direct video includes none of the modules above it; inside pc/ no chip (UART, PIC, video
adapter, clock, keyboard, DOS files) reaches pc/machine.h, directly or through the headers it
includes; and inside host/ the tenants (lines, the terminal console, the monitor) include only
themselves, the bottom of host/ (the shared interfaces, the text module, the signal state, the
system locale) and pc/, the bottom only itself and pc/, and nothing of theirs includes launch
(main, door_main, options, signals, the log, failures, the runtime)."""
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
# Inside host/: the bottom every room may include, and the tenants' rooms.
HOST_BOTTOM = {"host/interfaces.h", "host/text.h", "host/signal_state.h", "host/system_locale.h"}
HOST_TENANTS = ("host/lines/", "host/console/", "host/monitor/")
CHIPS = re.compile(r"pc/(uart16550|pic8259|video_adapter|clock|keyboard|dos_file\w*)\.(h|cpp)$")


def includes():
    """Each source file under the folders above and the project headers it includes."""
    graph = {}
    for folder in MAY_INCLUDE:
        for root, _, names in sorted(os.walk(os.path.join(SOURCE_DIR, folder))):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    path = os.path.relpath(os.path.join(root, name), SOURCE_DIR)
                    with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
                        graph[path] = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
    return graph


def host_room(path):
    """The room of a file of host/: a tenant's folder, "bottom", or "launch" (the rest)."""
    if path.rsplit(".", 1)[0] + ".h" in HOST_BOTTOM:
        return "bottom"
    for tenant in HOST_TENANTS:
        if path.startswith(tenant):
            return tenant
    return "launch"


def host_include_allowed(path, header):
    """Inside host/: a tenant includes itself and the bottom, the bottom itself only."""
    if not header.startswith("host/"):
        return True
    room, target = host_room(path), host_room(header)
    if room == "launch" or target == "bottom":
        return True
    return room == target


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
                    or header in ABOVE.get(path.rsplit(".", 1)[0], ()) \
                    or folder == "host" and not host_include_allowed(path, header):
                found.append("%s includes %s" % (path, header))
        if CHIPS.match(path) and reaches(graph, path, "pc/machine.h"):
            found.append("%s (a chip) reaches pc/machine.h" % path)
    return found


def main():
    graph = includes()
    found = problems(graph)
    for problem in found:
        print("FAIL: " + problem)
    # The check sees what it checks: one edge against each rule is found.
    planted = [
        ("pc/clock.cpp", "pc/machine.h"),                       # a chip reaches the machine
        ("serial/hangup.cpp", "door/door_info.h"),              # a folder includes one above
        ("host/lines/line_pty.cpp", "host/signals.h"),          # a tenant includes launch
        ("host/console/keymap.cpp", "host/lines/line.h"),       # a tenant includes another
        ("host/monitor/monitor.cpp", "host/host_runtime.h"),    # a tenant includes the runtime
        ("host/text.cpp", "host/console/tty_console.h"),        # the bottom includes a tenant
    ]
    for path, header in planted:
        seeded = dict(graph)
        seeded[path] = graph[path] + [header]
        if len(problems(seeded)) != len(found) + 1:
            print("FAIL: the check misses %s including %s" % (path, header))
            return 1
    if found:
        return 1
    print("%d files; every include runs downwards" % len(graph))
    return 0


if __name__ == "__main__":
    sys.exit(main())
