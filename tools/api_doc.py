#!/usr/bin/python3
"""Makes docs/api.md, the door authors' reference, from the comments of door/door.h.

door/door.h opens with a comment about the library, then holds one block per group:

    // ## Title
    // - `name(args)`, `other()`: what it does, returns, and when it ends the program;
    //     continuation lines are indented.
    #include "door/module.h"

Every name an entry starts with (the backquoted names before its first ": ") must be declared
in the headers its group includes, so that the reference never names what is gone.

    api_doc.py [SOURCE_DIR]            writes docs/api.md
    api_doc.py --check [SOURCE_DIR]    fails when docs/api.md is not what door/door.h gives
"""

import difflib
import os
import re
import sys

HEADER = "door/door.h"
OUTPUT = "docs/api.md"


class Group:
    def __init__(self, title):
        self.title = title
        self.entries = []  # one string per entry, continuation lines joined
        self.headers = []


def comment_text(line):
    return line[2:].removeprefix(" ") if line.startswith("//") else None


def parse(text):
    lines = text.split("\n")
    intro = []
    i = 0
    while i < len(lines) and lines[i].startswith("//"):
        intro.append(comment_text(lines[i]))
        i += 1
    groups = []
    group = None
    for line in lines[i:]:
        comment = comment_text(line)
        if comment is not None and comment.startswith("## "):
            group = Group(comment[3:].strip())
            groups.append(group)
        elif group is not None and comment is not None and comment.startswith("- "):
            group.entries.append(comment[2:].strip())
        elif group is not None and comment is not None and comment.startswith("    "):
            if not group.entries:
                raise ValueError(f"continuation line before any entry: {line!r}")
            group.entries[-1] += " " + comment.strip()
        elif group is not None and (match := re.match(r'#include "([^"]+)"', line)):
            group.headers.append(match.group(1))
        elif line.strip() == "" or line.startswith("#pragma"):
            continue
        else:
            group = None  # a comment or declaration after the groups ends them
    return intro, groups


def paragraphs(lines):
    out, current = [], []
    for line in lines:
        if line.strip():
            current.append(line.strip())
        elif current:
            out.append(" ".join(current))
            current = []
    if current:
        out.append(" ".join(current))
    return out


def without_comments(source):
    source = re.sub(r"/\*.*?\*/", " ", source, flags=re.S)
    return re.sub(r"//[^\n]*", " ", source)


def entry_names(entry):
    head = entry.split(": ", 1)[0]
    return re.findall(r"`([A-Za-z_][A-Za-z0-9_]*)", head)


def check_names(source_dir, groups):
    problems = []
    for group in groups:
        if not group.entries:
            problems.append(f"group '{group.title}' has no entries")
        declarations = ""
        for header in group.headers:
            with open(os.path.join(source_dir, header), encoding="utf-8") as f:
                declarations += without_comments(f.read())
        for entry in group.entries:
            names = entry_names(entry)
            if not names:
                problems.append(f"'{group.title}': an entry names nothing: {entry[:60]!r}")
            for name in names:
                if not re.search(rf"\b{re.escape(name)}\b", declarations):
                    problems.append(f"'{group.title}': {name} is not declared in "
                                    f"{', '.join(group.headers) or 'any header'}")
    return problems


def markdown(intro, groups):
    out = ["# The door library: reference for door authors", ""]
    for paragraph in paragraphs(intro):
        out += [paragraph, ""]
    for group in groups:
        out += [f"## {group.title}", ""]
        if group.headers:
            out += ["Declared in " + ", ".join(f"`{h}`" for h in group.headers) + ".", ""]
        out += [f"- {entry}" for entry in group.entries]
        out.append("")
    return "\n".join(out)


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a != "--check"]
    source_dir = rest[0] if rest else os.path.join(os.path.dirname(__file__), "..")
    with open(os.path.join(source_dir, HEADER), encoding="utf-8") as f:
        intro, groups = parse(f.read())
    problems = check_names(source_dir, groups)
    for problem in problems:
        print(f"{HEADER}: {problem}", file=sys.stderr)
    if problems:
        return 1
    text = markdown(intro, groups)
    path = os.path.join(source_dir, OUTPUT)
    if not check:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return 0
    try:
        with open(path, encoding="utf-8") as f:
            committed = f.read()
    except FileNotFoundError:
        committed = ""
    if committed != text:
        sys.stdout.writelines(difflib.unified_diff(
            committed.splitlines(True), text.splitlines(True), OUTPUT, "from " + HEADER))
        print(f"\n{OUTPUT} is out of date: run python3 tools/api_doc.py", file=sys.stderr)
        return 1
    print(f"{OUTPUT} is up to date ({sum(len(g.entries) for g in groups)} entries)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
