#!/usr/bin/python3
"""Bad files given to the built door: configuration and drop files of every BBS type that are
empty, cut after every line (or byte, for the binary PCB files), of random bytes, with a 1 MB
line, with NUL bytes, a directory where the file belongs, a file the door may not read; and a
message data file of any length and content. Every start-up failure is one of the door's own
messages on the local console and exit status 1, nothing else; a file the door can use starts
it (status 0, here with a caller who is gone at once); never a crash or a hang."""
import concurrent.futures
import os
import random
import re
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import CARRIER_LOST, SAMPLES, ZELQUIN, check, fail, faketime_prefix

# The start-up messages, as the local console (UTF-8, 0xFE shown as U+25A0) has them, ending
# in a line feed; one about a file is followed by the host path the door looked for.
MESSAGE = re.compile(rb"\A\xe2\x96\xa0 (?:(?:ERROR: Config file name not specified on command line!"
                     rb"|ERROR: Unable to open file: .*!|Invalid BBS type .*!"
                     rb"|ERROR: .* not found!|ERROR opening file: .*!"
                     rb"|ERROR: Unable to open the caller's line .*!"
                     rb"|ERROR: Line 2 of .*, the drop file directory, is too long .*!"
                     rb"|ERROR: Invalid Nonstandard IRQ!)\a\a\n"
                     rb"|Error reading file: .*!\n\a\a\n)(?:zelquin: looked for /[^\n]*\n)?\Z",
                     re.S)

# Configuration, the folder of its drop files, the drop files and the lines each reader needs.
TYPES = [("gap.cfg", "gap", "DOOR.SYS", 36), ("rbbs.cfg", "rbbs", "DORINFO1.DEF", 12),
         ("wc.cfg", "wc", "CALLINFO.BBS", 35), ("sf.cfg", "sf", "SFDOORS.DAT", 24),
         ("wwiv.cfg", "wwiv", "CHAIN.TXT", 21), ("tribbs.cfg", "tribbs", "TRIBBS.SYS", 19),
         ("door32.cfg", "door32", "DOOR32.SYS", 11)]

failures = []


def run_door(directory, config="gap.cfg", user=None, key=None, fast_clock=False):
    """The door on its configuration in `directory` with a caller on standard input and output,
    gone at once, or when `key` is given, there until the door waits for a key, which the
    caller then sends before leaving. Returns (status, console, what the caller received).
    fast_clock: the door's clock runs sixty times as fast (faketime), so that a door that
    starts in local mode, or for a port without a line, ends at its three idle minutes."""
    args = [ZELQUIN, "--console=none", "--com1=stdio", config]
    if fast_clock:
        args = ["sh", "-c", "exec " + faketime_prefix("+0 x60") + shlex.join(args)]
    if user and os.geteuid() == 0:
        # File modes do not bind root: the door runs as a user whom they do.
        args = ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups"] + args
    door = subprocess.Popen(args, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL if key is None else subprocess.PIPE)
    try:
        if key is not None:
            received = b""
            deadline = time.monotonic() + 60
            prompt = b"Press any key to continue...\n\r\n\r\n\r"
            while prompt not in received and time.monotonic() < deadline:
                ready, _, _ = select.select([door.stdout], [], [], 1)
                chunk = os.read(door.stdout.fileno(), 65536) if ready else b""
                if ready and not chunk:
                    break
                received += chunk
            rest, console = door.communicate(key, timeout=60)
            return door.returncode, console, received + rest
        out, console = door.communicate(timeout=60)
        return door.returncode, console, out
    except subprocess.TimeoutExpired:
        door.kill()
        door.communicate()
        return None, b"(no end within 60 s)", b""


def expect(what, result, outcome, message=None):
    """outcome "fails": status 1 and exactly one start-up message (matching `message` when
    given); "starts": status 0, the caller gone, nothing else on the console; "either": one
    of those, or a start in local mode or on a port without a line, which ends at the idle
    limit with status 0 and nothing on the console."""
    status, console, _ = result
    failed = status == 1 and MESSAGE.match(console) is not None
    started = status == 0 and console == CARRIER_LOST + b"\n"
    started_elsewhere = status == 0 and console == b""
    ok = {"fails": failed, "starts": started,
          "either": failed or started or started_elsewhere}[outcome]
    if ok and message and failed:
        ok = re.search(message, console) is not None
    if not ok:
        failures.append("%s: status %s, console %r (expected it %s%s)" % (
            what, status, console[:300], outcome, " with %r" % message if message else ""))


def sample_copy():
    directory = tempfile.mkdtemp(prefix="zelquin-files-")
    shutil.copytree(SAMPLES, directory, dirs_exist_ok=True)
    os.chmod(directory, 0o755)
    return directory


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def case(setup, what, outcome, message=None, config="gap.cfg", user=None):
    """A job for the pool: a fresh copy of the samples, setup(directory), the door."""
    def job():
        directory = sample_copy()
        try:
            setup(directory)
            expect(what, run_door(directory, config, user, fast_clock=outcome == "either"),
                   outcome, message)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
    return job


def replace(name, data):
    return lambda d: write(os.path.join(d, name), data)


def random_bytes(seed, size):
    return random.Random(seed).randbytes(size)


def configuration_cases():
    good = read(os.path.join(SAMPLES, "gap.cfg"))
    lines = good.splitlines(keepends=True)
    jobs = [case(replace("gap.cfg", b""), "empty configuration", "fails", rb"Error reading")]
    for k in range(1, 5):
        jobs.append(case(replace("gap.cfg", b"".join(lines[:k])),
                         "configuration cut after line %d" % k, "fails", rb"Error reading"))
    jobs.append(case(replace("gap.cfg", b"".join(lines[:5])), "configuration of five lines",
                     "starts"))
    for seed in range(8):
        data = random_bytes(seed, random.Random(seed).randrange(1, 4096))
        jobs.append(case(replace("gap.cfg", data), "random configuration %d" % seed, "fails"))
    mb = b"A" * (1 << 20)
    jobs.append(case(replace("gap.cfg", mb + b"\r\n" + b"".join(lines[1:])),
                     "a 1 MB BBS type", "fails", rb"Invalid BBS type A{200}"))
    jobs.append(case(replace("gap.cfg", lines[0] + mb + b"\r\n" + b"".join(lines[2:])),
                     "a 1 MB drop-file folder", "fails", rb"Line 2 of GAP.CFG, the drop file "
                     rb"directory, is too long"))
    jobs.append(case(replace("gap.cfg", b"\0" * 4096), "configuration of NULs", "fails"))
    jobs.append(case(replace("gap.cfg", lines[0].rstrip() + b"\0junk\r\n" + b"".join(lines[1:])),
                     "NUL after the BBS type", "starts"))

    def directory_config(d):
        os.remove(os.path.join(d, "gap.cfg"))
        os.mkdir(os.path.join(d, "gap.cfg"))
    jobs.append(case(directory_config, "configuration is a directory", "fails",
                     rb"Unable to open file"))
    jobs.append(case(lambda d: os.chmod(os.path.join(d, "gap.cfg"), 0), "configuration unreadable",
                     "fails", rb"Unable to open file: GAP.CFG", user="nobody"))
    return jobs


def drop_file_cases():
    jobs = []
    for config, folder, name, needed in TYPES:
        path = os.path.join(folder, name)
        lines = read(os.path.join(SAMPLES, path)).splitlines(keepends=True)
        check(len(lines) >= needed, "sample %s has %d lines" % (path, len(lines)))
        for k in range(0, needed + 1):
            jobs.append(case(replace(path, b"".join(lines[:k])),
                             "%s cut after %d lines" % (name, k),
                             "fails" if k < needed else "starts",
                             rb"Error reading file" if k < needed else None, config))
        for seed in range(4):
            data = random_bytes(seed + 100, random.Random(seed).randrange(1, 8192))
            jobs.append(case(replace(path, data), "random %s %d" % (name, seed), "either",
                             config=config))
        # A 1 MB line where the caller's name is: read on in pieces of a line each.
        long_name = b"".join(lines[:needed // 2]) + b"B" * (1 << 20) + b"\r\n" + \
            b"".join(lines[needed // 2 + 1:])
        jobs.append(case(replace(path, long_name), "%s with a 1 MB line" % name, "either",
                         config=config))
        jobs.append(case(replace(path, b"\0" * 4096), "%s of NULs" % name, "either",
                         config=config))
        with_nuls = b"".join(l.rstrip(b"\r\n") + b"\0\0junk" + l[len(l.rstrip(b"\r\n")):]
                             for l in lines)
        jobs.append(case(replace(path, with_nuls), "%s with NULs in its lines" % name, "either",
                         config=config))

        def directory_drop(d, path=path):
            os.remove(os.path.join(d, path))
            os.mkdir(os.path.join(d, path))
        jobs.append(case(directory_drop, "%s is a directory" % name, "fails", rb"not found",
                         config))
        jobs.append(case(lambda d, path=path: os.chmod(os.path.join(d, path), 0),
                         "%s unreadable" % name, "fails", rb"ERROR opening file", config,
                         user="nobody"))
        jobs.append(case(lambda d, folder=folder: os.chmod(os.path.join(d, folder), 0),
                         "%s in a folder that cannot be searched" % name, "fails",
                         rb"not found", config, user="nobody"))
    # The binary PCB files: cut at sizes around their records; random and NUL contents.
    pcboard = read(os.path.join(SAMPLES, "pcb", "PCBOARD.SYS"))
    users = read(os.path.join(SAMPLES, "pcb", "USERS"))
    for size in (0, 1, 64, 127):
        jobs.append(case(replace("pcb/PCBOARD.SYS", pcboard[:size]), "PCBOARD.SYS of %d bytes" %
                         size, "fails", rb"Error reading file", "pcb.cfg"))
    for size in (0, 399, 400, 799):
        jobs.append(case(replace("pcb/USERS", users[:size]), "USERS of %d bytes" % size, "fails",
                         rb"Error reading file", "pcb.cfg"))
    jobs.append(case(replace("pcb/USERS", users + b"\0" * 400), "USERS longer", "starts",
                     config="pcb.cfg"))
    for seed in range(4):
        jobs.append(case(replace("pcb/PCBOARD.SYS", random_bytes(seed, 128)),
                         "random PCBOARD.SYS %d" % seed, "either", config="pcb.cfg"))
        jobs.append(case(replace("pcb/USERS", random_bytes(seed, 800)),
                         "random USERS %d" % seed, "either", config="pcb.cfg"))
    jobs.append(case(replace("pcb/PCBOARD.SYS", b"\0" * 128), "PCBOARD.SYS of NULs", "either",
                     config="pcb.cfg"))
    jobs.append(case(lambda d: os.chmod(os.path.join(d, "pcb", "USERS"), 0), "USERS unreadable",
                     "fails", rb"ERROR opening file", "pcb.cfg", user="nobody"))
    return jobs


def message_data_cases():
    """ZELQUIN.DAT of any length and content: the door shows its heading and a record, takes
    the caller's key and ends with status 0; with all ten records alike, the caller sees
    exactly that record's text up to its NUL."""
    jobs = []

    def shown(directory, data, what, exact):
        write(os.path.join(directory, "ZELQUIN.DAT"), data)
        status, console, caller = run_door(directory, key=b"x")
        ok = status == 0 and b"Press any key to continue..." in caller
        if ok and exact is not None:
            head = b"Your expression for today is:\n\r\r\n\r\r\x1b[0;1;36;40m"
            tail = b"\n\r\r\n\r\r\x1b[0;36;40mPress any key"
            start = caller.find(head) + len(head)
            ok = caller.find(head) >= 0 and caller[start:caller.rfind(tail)] == exact
        if not ok:
            failures.append("%s: status %s, console %r, caller %r" % (what, status, console[:200],
                                                                      caller[-400:]))

    def record_text(record):
        text = record.split(b"\0", 1)[0]
        return text.replace(b"\n", b"\n\r")

    rng = random.Random(7)
    contents = [("random", lambda n: rng.randbytes(n)), ("NULs", lambda n: b"\0" * n),
                ("0xFF", lambda n: b"\xff" * n),
                ("escapes", lambda n: (b"\x1b[2J\x1b[99;99H\x1b[5m\x1b[" * n)[:n])]
    for length in (0, 1, 191, 192, 193, 1919, 1921, 1 << 20):
        for name, make in contents:
            data = make(length)
            jobs.append(lambda data=data, what="ZELQUIN.DAT of %d bytes of %s" % (length, name):
                        with_samples(lambda d: shown(d, data, what, None)))
    for name, make in contents:
        record = make(192)
        data = record * 10
        exact = record_text(record)
        jobs.append(lambda data=data, exact=exact, what="ten records alike, %s" % name:
                    with_samples(lambda d: shown(d, data, what, exact)))

    def not_readable(directory, make_bad, what, user=None):
        make_bad(os.path.join(directory, "ZELQUIN.DAT"))
        os.chmod(directory, 0o777)
        status, console, _ = run_door(directory, user=user, key=b"x")
        if status != 1 or b"*** Read error - ensure the file exists ***" not in console:
            failures.append("%s: status %s, console %r" % (what, status, console[:300]))

    def as_directory(path):
        os.remove(path)
        os.mkdir(path)
    jobs.append(lambda: with_samples(lambda d: not_readable(d, as_directory,
                                                            "ZELQUIN.DAT is a directory")))
    jobs.append(lambda: with_samples(lambda d: not_readable(d, lambda p: os.chmod(p, 0),
                                                            "ZELQUIN.DAT unreadable", "nobody")))
    return jobs


def with_samples(body):
    directory = sample_copy()
    try:
        body(directory)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    if not os.access(ZELQUIN, os.X_OK):
        fail("zelquin not built at " + ZELQUIN)
    if os.geteuid() == 0 and subprocess.run(["setpriv", "--reuid=nobody", "true"]).returncode:
        fail("setpriv cannot run as nobody: the unreadable-file cases need a user whom file "
             "modes bind")
    jobs = configuration_cases() + drop_file_cases() + message_data_cases()
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for future in [pool.submit(job) for job in jobs]:
            future.result()
    for failure in failures:
        print("FAIL:", failure)
    print("%d cases, %d failed" % (len(jobs), len(failures)))
    return 1 if failures else 0


sys.exit(main())
