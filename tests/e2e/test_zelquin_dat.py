"""The data tool as a sysop runs it: every byte a message can hold goes through build and list
and comes back; every error leaves the old data file alone and writes nothing new."""

import os
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZELQUIN  # noqa: E402
from harness import ZELQUIN_DAT as TOOL  # noqa: E402

# The glyphs the PC shows for codes 1..31 and 127; Python's cp437 codec gives the rest.
CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def glyph(code):
    if code == 10:
        return "\n"
    if code < 32:
        return CONTROL_GLYPHS[code - 1]
    if code == 127:
        return "⌂"
    return bytes([code]).decode("cp437")


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True)


def messages_file(messages):
    return ("\n%\n".join(messages) + "\n").encode()


def listed_texts(listing):
    """The text of each record from a listing: the indented lines after its heading."""
    texts, current = [], None
    for line in listing.split("\n"):
        if line.startswith("record ") and line.endswith(" bytes:"):
            current = []
            texts.append(current)
        elif line.startswith("  ") and current is not None:
            current.append(line[2:])
        else:
            current = None
    return ["\n".join(t) for t in texts]


def round_trip(d):
    codes = [bytes(range(1, 128)), bytes(range(128, 256))]
    texts = ["".join(glyph(c) for c in block) for block in codes]
    texts += [f"message {i}" for i in range(3, 11)]
    src = os.path.join(d, "all.txt")
    dat = os.path.join(d, "ALL.DAT")
    with open(src, "wb") as f:
        f.write(messages_file(texts))
    r = run("build", src, dat)
    check(r.returncode == 0, f"round trip build: {r.stderr.decode()}")
    data = open(dat, "rb").read()
    check(len(data) == 1920, f"round trip size {len(data)}")
    for i, block in enumerate(codes):
        record = data[i * 192:(i + 1) * 192]
        check(record == block + bytes(192 - len(block)), f"record {i} bytes")
    r = run("list", dat)
    listing = r.stdout.decode()
    check(r.returncode == 0 and "warning" not in listing, f"round trip list: {listing[-200:]}")
    check(listed_texts(listing) == texts, "listed texts differ from the messages")

    # The same bytes as code page 437 text build the same file.
    raw = b"\n%\n".join(codes + [t.encode() for t in texts[2:]]) + b"\n"
    with open(src, "wb") as f:
        f.write(raw)
    r = run("build", "--cp437", src, dat)
    check(r.returncode == 0 and open(dat, "rb").read() == data, "cp437 build differs")


def errors(d):
    good = [f"Message {i}: café ╔═╗" for i in range(1, 11)]
    dat = os.path.join(d, "ZELQUIN.DAT")
    with open(os.path.join(d, "ok.txt"), "wb") as f:
        f.write(messages_file(good))
    r = run("build", os.path.join(d, "ok.txt"), dat)
    check(r.returncode == 0, f"good build: {r.stderr.decode()}")
    os.chmod(dat, 0o640)
    before = open(dat, "rb").read()

    def with_first(text):
        return messages_file([text] + good[1:])

    cases = [
        ("nine", messages_file(good[:9]), "holds 9 messages"),
        ("eleven", messages_file(good + ["eleven"]), "holds 11 messages"),
        ("snowman", with_first("Snowman ☃ here"), 'message 1 ("Snowman ☃ here") holds U+2603'),
        ("long", with_first("x" * 192), "is 192 bytes in code page 437"),
        ("empty", messages_file(good[:4] + [""] + good[5:]), "message 5 is empty"),
        ("malformed", messages_file(good).replace(b"Message 1:", b"bad \xff", 1),
         'message 1 ("bad \ufffd café ╔═╗") is not valid UTF-8'),
        ("nul", with_first("a\0b"), "holds a NUL"),
    ]
    for name, text, expected in cases:
        src = os.path.join(d, name + ".txt")
        with open(src, "wb") as f:
            f.write(text)
        for target in (dat, os.path.join(d, "NEW.DAT")):
            r = run("build", src, target)
            err = r.stderr.decode()
            check(r.returncode == 1, f"{name}: status {r.returncode}")
            check(expected in err and err.count("\n") == 1, f"{name}: {err!r}")
    # A source that cannot be read, a target whose folder does not exist, a wrong command line.
    for args, status in [
        (["build", os.path.join(d, "missing.txt"), dat], 1),
        (["build", os.path.join(d, "ok.txt"), os.path.join(d, "no", "ZELQUIN.DAT")], 1),
        (["build", os.path.join(d, "ok.txt")], 2),
        (["build", "--utf16", os.path.join(d, "ok.txt"), dat], 2),
        (["list"], 2),
        (["frobnicate"], 2),
    ]:
        r = run(*args)
        check(r.returncode == status and r.stderr, f"{args}: status {r.returncode}")
    check(open(dat, "rb").read() == before, "an error changed the data file")
    check(stat.S_IMODE(os.stat(dat).st_mode) == 0o640, "an error changed the data file's mode")
    left = sorted(n for n in os.listdir(d) if not n.endswith(".txt"))
    check(left == ["ZELQUIN.DAT"], f"files left behind: {left}")

    # A good build replaces the file whole (a new inode put in place by rename), keeping its mode.
    inode = os.stat(dat).st_ino
    with open(os.path.join(d, "ok.txt"), "wb") as f:
        f.write(messages_file(["Changed"] + good[1:]))
    r = run("build", os.path.join(d, "ok.txt"), dat)
    check(r.returncode == 0 and open(dat, "rb").read()[:8] == b"Changed\0", "rebuild")
    check(os.stat(dat).st_ino != inode, "the data file was rewritten in place")
    check(stat.S_IMODE(os.stat(dat).st_mode) == 0o640, "the rebuild lost the file's mode")


def list_warnings(d):
    dat = os.path.join(d, "BAD.DAT")
    body = b"".join(f"record {i}".encode().ljust(192, b"\0") for i in range(10))
    cases = [
        (body[:965], ["holds 965 bytes, less than the 1920",
                      "record 5 is cut short at 5 bytes", "record 6 is missing",
                      "record 9 is missing"]),
        (body[:192] + b"y" * 192 + body[384:], ["record 1 has no NUL"]),
        (body + b"extra", ["5 bytes after the ten records"]),
    ]
    for data, expected in cases:
        with open(dat, "wb") as f:
            f.write(data)
        r = run("list", dat)
        out = r.stdout.decode()
        check(r.returncode == 0, f"list status {r.returncode}")
        for e in expected:
            check("warning: " in out and e in out, f"list warning {e!r}: {out[-300:]}")


def helps():
    for program in (TOOL, ZELQUIN):
        r = subprocess.run([program, "--help"], capture_output=True)
        check(r.returncode == 0 and b"Usage: " in r.stdout, f"{program} --help")


with tempfile.TemporaryDirectory() as d:
    round_trip(d)
with tempfile.TemporaryDirectory() as d:
    errors(d)
with tempfile.TemporaryDirectory() as d:
    list_warnings(d)
helps()
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
