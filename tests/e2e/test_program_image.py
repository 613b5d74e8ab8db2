#!/usr/bin/python3
"""What the zelquin program carries of the C++ runtime: none of its locale, streams or path
library. Any use of them (a std::filesystem::path, a stream, std::locale) links every locale
facet with their static initialisers, some hundred more relocations and imports, and a
megabyte of code, and every door's start pays for them."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZELQUIN, check  # noqa: E402

# Names that only the locale, the streams and the path library bring.
UNWANTED = ("std::locale::", "std::ios_base::", "std::basic_ios<", "std::basic_streambuf<",
            "std::filesystem::", "std::codecvt<", "std::ctype<")


def symbols(path):
    """Every symbol name of the program, defined or not, demangled; None without a table."""
    run = subprocess.run(["nm", "-C", path], capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout.strip():
        return None
    return [line.split(None, 2)[-1] for line in run.stdout.splitlines() if line.strip()]


names = symbols(ZELQUIN)
if names is None:
    print("skipped: %s has no symbol table" % ZELQUIN)
    sys.exit(0)
found = sorted({n for n in names if any(u in n for u in UNWANTED)})
check(not found, "%s links %d unwanted runtime symbols, among them %s" % (
    ZELQUIN, len(found), "; ".join(n[:100] for n in found[:3])))
print("ok: no locale, streams or path library in the program")
