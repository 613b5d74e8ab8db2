#!/usr/bin/python3
"""Every way the built door can fail to start, as the sysop meets it: in a real terminal
(tmux) each failure (no name at a local logon is in test_local_door.py) of the door's start-up ends it with status 1 and leaves its one message
readable in the terminal (the bells left out), and a caller already on the line sees nothing
before the line closes; each host option or line that cannot be used ends it with status 2 and
a message on standard error before the door starts."""
import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZELQUIN, Pane, remote_door, expect, run_named, work_dir


def write(name, text):
    def setup(workdir):
        path = os.path.join(workdir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())
    return setup


def remove(name):
    return lambda workdir: os.remove(os.path.join(workdir, name))


def truncate(name, size):
    def setup(workdir):
        path = os.path.join(workdir, name)
        data = open(path, "rb").read()
        open(path, "wb").write(data[:size])
    return setup


def unreadable(name):
    def setup(workdir):
        os.chmod(workdir, 0o755)
        os.chmod(os.path.join(workdir, name), 0)
    setup.prefix = AS_CALLER
    return setup


# Root reads any file: a door run by root runs as nobody where a file must be unreadable.
AS_CALLER = "setpriv --reuid=nobody --regid=nogroup --clear-groups " if os.getuid() == 0 else ""


def program_for(prefix):
    """The door as the user of `prefix` can run it: the build's program, or, for another user, a
    copy of the program and its console module in a folder anyone may read (as an installed
    door is), since the build folder may lie under one only its owner can enter."""
    if not prefix:
        return ZELQUIN, None
    folder = tempfile.mkdtemp(prefix="zq-program-")
    os.chmod(folder, 0o755)
    for name in ("zelquin", "zelquin-console.so"):
        shutil.copy2(os.path.join(os.path.dirname(ZELQUIN), name), folder)
    return os.path.join(folder, "zelquin"), folder


# name, what to change in the copy of samples/, the door's command line, the message.
DOOR_FAILURES = [
    ("no configuration named", None, [], "\u25a0 ERROR: Config file name not specified on "
     "command line!"),
    ("configuration missing", None, ["nosuch.cfg"], "\u25a0 ERROR: Unable to open file: "
     "NOSUCH.CFG!"),
    ("configuration too short", write("short.cfg", "GAP\r\nGAP\r\n"), ["short.cfg"],
     "\u25a0 Error reading file: SHORT.CFG!"),
    ("unknown BBS type", write("odd.cfg", "Maximus\r\nGAP\r\nx\r\ny\r\n0\r\n"), ["odd.cfg"],
     "\u25a0 Invalid BBS type MAXIMUS!"),
    ("drop file missing", remove("gap/DOOR.SYS"), ["gap.cfg"],
     "\u25a0 ERROR: GAP\\DOOR.SYS not found!"),
    ("drop file unreadable", unreadable("gap/DOOR.SYS"), ["gap.cfg"],
     "\u25a0 ERROR opening file: GAP\\DOOR.SYS!"),
    ("drop file too short", truncate("gap/DOOR.SYS", 60), ["gap.cfg"],
     "\u25a0 Error reading file: GAP\\DOOR.SYS!"),
    ("PCBOARD.SYS too short", truncate("pcb/PCBOARD.SYS", 100), ["pcb.cfg"],
     "\u25a0 Error reading file: PCB\\PCBOARD.SYS!"),
    ("caller's record beyond USERS", truncate("pcb/USERS", 500), ["pcb.cfg"],
     "\u25a0 Error reading file: PCB\\USERS!"),
    ("IRQ out of range", None, ["gap.cfg", "16"], "\u25a0 ERROR: Invalid Nonstandard IRQ!"),
    ("message data missing", remove("ZELQUIN.DAT"), ["gap.cfg"],
     "*** Read error - ensure the file exists ***"),
]


# The start-up messages about a file.
FILE_MESSAGES = ("not found!", "Unable to open file", "Error reading file", "ERROR opening file",
                 "ensure the file exists")


def door_failure(name, setup, args, message):
    workdir = work_dir()
    try:
        if setup:
            setup(workdir)
        # With a caller on COM1: the door starts once the call is up.
        prefix = getattr(setup, "prefix", "")
        program, copied = program_for(prefix) if args else (ZELQUIN, None)
        door = remote_door(workdir, args[0], program=program, args=args[1:],
                          prefix=prefix) if args else None
        pane = door.pane if door else Pane(shlex.quote(ZELQUIN) + " --console=tty", workdir)
        try:
            status = pane.exit_status()
            expect(status == 1, "%s: status %d" % (name, status))
            if door:
                # The console showed it; once the terminal is back it is written again on
                # standard error, once, without its bells, a message about a file followed by
                # the host path looked for.
                err = door.err.decode("utf-8", "replace")
                expect(err.count(message) == 1 and "\a" not in err,
                       "%s: standard error %r" % (name, err))
                about_a_file = any(text in message for text in FILE_MESSAGES)
                looked_for = "zelquin: looked for " + os.path.realpath(workdir) + "/"
                expect((looked_for in err) == about_a_file, "%s: standard error %r" % (name, err))
            else:
                pane.wait("the message", lambda: message in pane.screen())
                expect("\a" not in pane.screen(), name + ": a bell in the terminal")
            expect(pane.flag("alternate_on") == "0", name + ": the terminal is not given back")
            if door:
                door.caller.wait_closed()
                if message.startswith("***"):
                    # The data file is opened after the heading went out.
                    expect("Zelquin Reader" in door.caller.text() and
                           message not in door.caller.text(), "%s: the caller saw %r" % (
                               name, door.caller.text()))
                else:
                    expect(door.caller.raw == b"", "%s: the caller got %r" % (
                        name, door.caller.raw))
        finally:
            (door or pane).close()
            if copied:
                shutil.rmtree(copied, ignore_errors=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def busy_port():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen(1)
    return sock


# The host's own failures: the arguments (CONFIG is samples/gap.cfg), standard input, and
# what standard error says.
HOST_FAILURES = [
    (["--colour=yes"], None, "zelquin: unknown option --colour\nTry 'zelquin --help'."),
    (["--com5=stdio"], None, "zelquin: unknown option --com5"),
    (["--com1=modem"], None, "zelquin: --com1=modem: not a line (stdio, fd:N, telnet-fd:N, "
     "telnet-server:N, websocket-server:N, rlogin-server:N (N a number or systemd), tcp:HOST:PORT, telnet:HOST:PORT, connect:HOST:PORT, telnet-connect:HOST:PORT, pty, "
     "serial:DEVICE, door32, door32,telnet; then ,utf8 for a UTF-8 caller)"),
    (["--com2=tcp:localhost"], None, "zelquin: --com2=tcp:localhost: expected HOST:PORT with a "
     "port from 0 to 65535"),
    (["--com1=fd:nine"], None, "zelquin: --com1=fd:nine: the descriptor must be a number"),
    (["--com1=fd:9"], None, "descriptor 9 is not open"),
    (["--com1=telnet-server:systemd"], None, "zelquin: --com1=telnet-server:systemd: no socket "
     "was handed over (LISTEN_FDS and LISTEN_PID do not name one for this process)"),
    (["--com1=serial:/dev/zelquin-none"], None, "cannot open /dev/zelquin-none"),
    # An rlogin caller's drop file and secret are read before any caller is.
    (["--com1=rlogin-server:systemd", "--rlogin-template=nowhere/DOOR.SYS"], None,
     "zelquin: --rlogin-template=nowhere/DOOR.SYS: No such file or directory"),
    (["--com1=rlogin-server:systemd", "--rlogin-template=gap.cfg"], None,
     "--rlogin-template=gap.cfg: not a drop file the host can write for a caller"),
    (["--com1=rlogin-server:systemd", "--rlogin-secret=nowhere/secret"], None,
     "zelquin: --rlogin-secret=nowhere/secret: No such file or directory"),
    (["--com1=rlogin-server:systemd", "--drop=."], None,
     "zelquin: --drop: an rlogin caller's drop file is the host's"),
    (["--com1=rlogin-server:systemd"], None, "zelquin: --com1=rlogin-server:systemd: no socket "
     "was handed over"),
    (["--com1=serial:/dev/null"], None, "/dev/null"),
    (["--com1=tcp:127.0.0.1:%(busy)d"], None, "127.0.0.1:%(busy)d"),
    (["--com1=connect:127.0.0.1:%(deaf)d"], None, "zelquin: --com1=connect:127.0.0.1:%(deaf)d: "
     "cannot connect to 127.0.0.1:%(deaf)d: Connection refused"),
    (["--adapter=hercules"], None, "zelquin: --adapter=hercules: use vga, ega, cga or mono"),
    (["--console=tv"], None, "zelquin: --console=tv: use auto, tty or none"),
    (["--console=tty"], subprocess.DEVNULL, "zelquin: --console=tty: standard input and output "
     "are not a terminal"),
    (["--console=tty", "--com1=stdio"], None, "zelquin: --console=tty: standard input and "
     "output are the line of COM1"),
    (["--drive=C:/zelquin-none"], None, "zelquin: --drive=C:/zelquin-none: /zelquin-none is not "
     "a folder"),
    (["--drive=/srv"], None, "zelquin: --drive needs X:DIR, e.g. --drive=C:/srv/bbs"),
    (["--help=me"], None, "zelquin: --help takes no value"),
    (["--adapter="], None, "zelquin: --adapter needs a value"),
    (["--drop=/zelquin-none/node1"], None, "zelquin: --drop=/zelquin-none/node1: neither a "
     "folder nor a file"),
    (["-C", "/zelquin-none"], None, "zelquin: -C /zelquin-none: cannot change to it: No such "
     "file or directory"),
]


def host_failures():
    """Each also in the log, however early it comes: an error line with the message."""
    workdir = work_dir()
    log = os.path.join(workdir, "zelquin.log")
    busy = busy_port()
    deaf = socket.socket()  # bound, not listening: a connection to it is refused
    deaf.bind(("127.0.0.1", 0))
    failed = []
    try:
        values = {"busy": busy.getsockname()[1], "deaf": deaf.getsockname()[1]}
        for args, stdin, message in HOST_FAILURES:
            args = [a % values for a in args]
            message = message % values
            if os.path.exists(log):
                os.remove(log)
            run = subprocess.run([ZELQUIN, "--log=" + log, *args, "gap.cfg"], cwd=workdir,
                                 capture_output=True, text=True, timeout=30,
                                 stdin=stdin if stdin is not None else subprocess.PIPE)
            logged = open(log).read() if os.path.exists(log) else ""
            first = message.split("\n")[0][len("zelquin: "):] if message.startswith(
                "zelquin: ") else message
            if run.returncode != 2 or message not in run.stderr or run.stdout:
                failed.append("%s: status %d, stderr %r, stdout %r" % (
                    " ".join(args), run.returncode, run.stderr, run.stdout))
            elif logged.count(" error message=") != 1 or first not in logged \
                    or not logged.rstrip().endswith(" status=2"):
                failed.append("%s: the log has %r" % (" ".join(args), logged))
        # A launcher that hands over no socket, naming the door's own process.
        run = subprocess.run(["sh", "-c", 'export LISTEN_PID=$$ LISTEN_FDS=0; exec "$0" "$@"',
                              ZELQUIN, "--com1=telnet-server:systemd", "gap.cfg"], cwd=workdir,
                             capture_output=True, text=True, timeout=30, stdin=subprocess.PIPE)
        if run.returncode != 2 or "telnet-server:systemd: no socket was handed over" not in \
                run.stderr:
            failed.append("LISTEN_FDS=0: status %d, stderr %r" % (run.returncode, run.stderr))
    finally:
        busy.close()
        deaf.close()
        shutil.rmtree(workdir, ignore_errors=True)
    expect(not failed, "host failures:\n  " + "\n  ".join(failed))


def logged_door_failures():
    """A start-up failure about a file is logged with the file's host path; a --drop file of
    another BBS type's name is a start-up failure that says which the type reads."""
    workdir = work_dir()
    log = os.path.join(workdir, "zelquin.log")
    node = os.path.join(workdir, "Node3")
    os.makedirs(node)
    try:
        run = subprocess.run([ZELQUIN, "--console=none", "--log=" + log, "--drop=" + node,
                              "gap.cfg"], cwd=workdir, capture_output=True, timeout=30,
                             stdin=subprocess.DEVNULL)
        expect(run.returncode == 1, "missing DOOR.SYS: status %d" % run.returncode)
        logged = open(log).read()
        expect(' failure message="ERROR: %s/DOOR.SYS not found!" status=1' % node in logged,
               "missing DOOR.SYS: the log has %r" % logged)
        shutil.copy(os.path.join(workdir, "door32", "DOOR32.SYS"), node)
        run = subprocess.run([ZELQUIN, "--console=none", "--log=" + log,
                              "--drop=" + os.path.join(node, "DOOR32.SYS"), "gap.cfg"],
                             cwd=workdir, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        expect(run.returncode == 1 and b"ERROR: --drop names DOOR32.SYS, but a GAP door reads "
               b"DOOR.SYS!" in run.stderr, "another type's drop file: status %d, stderr %r" % (
                   run.returncode, run.stderr))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def syslog_without_a_system_log():
    """--log=syslog where /dev/log takes nothing (hidden in a mount namespace of the door's
    own when this machine has one): standard error says so once, for every line lost."""
    hide = "[ -e /dev/log ] && mount --bind /dev/null /dev/log; " if os.path.exists(
        "/dev/log") else ""
    workdir = work_dir()
    try:
        command = "%sexec %s --console=none --log=syslog gap.cfg LOCAL </dev/null" % (
            hide, shlex.quote(ZELQUIN))
        wrapper = ["unshare", "--mount", "sh", "-c", command] if hide else ["sh", "-c", command]
        run = subprocess.run(wrapper, cwd=workdir, capture_output=True, timeout=30)
        if hide and run.returncode != 1 and b"unshare" in run.stderr:
            print("skipped: no mount namespace here to hide /dev/log in")
            return
        warning = b"zelquin: --log=syslog: the system log (/dev/log) takes no lines: they are lost"
        expect(run.stderr.count(warning) == 1, "standard error %r" % run.stderr)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    tests = [(name, lambda c=case: door_failure(*c)) for case in DOOR_FAILURES
             for name in [case[0]]]
    tests += [("host options and lines", host_failures),
              ("door failures in the log", logged_door_failures),
              ("syslog without a system log", syslog_without_a_system_log)]
    return run_named(tests)


if __name__ == "__main__":
    sys.exit(main())
