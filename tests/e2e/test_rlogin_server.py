"""The rlogin door server as systemd runs it, under systemd-socket-activate --accept: the
installed door and data, started by zelquin-rlogin@.service's own ExecStart line in its
WorkingDirectory. Two real rlogin clients link callers: PuTTY's plink (a door network's
"[TAG]Name" in its local user name, at 38400) and Debian's rlogin (the local account's name).
Each reaches the daily message, the caller's name stands in the status bar and the log, a key
ends the door with status 0, and the call's drop folder is gone. Refused handshakes (a line
end in the name, an over-long field, a wrong secret) get one line and the close, and the log
says why. The units: the socket takes loopback only, the service keeps the telnet service's
sandbox, and systemd-analyze rates it no worse than 0.5."""
import glob
import os
import pwd
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD_DIR, SOURCE_DIR, ZELQUIN, Door, Pane, check, free_port, wait_for
from harness import recv_to_close
from harness import unit_settings as harness_unit_settings

UNITS = os.path.join(SOURCE_DIR, "systemd")
PROMPT = "Press any key to continue..."


def unit_settings(name):
    """A unit file's settings, each name with its values in order."""
    return harness_unit_settings(os.path.join(UNITS, name))


def check_units():
    socket_unit = unit_settings("zelquin-rlogin.socket")
    check(socket_unit["Accept"] == ["yes"], "Accept=%s" % socket_unit["Accept"])
    check(socket_unit["IPAddressDeny"] == ["any"] and
          socket_unit["IPAddressAllow"] == ["localhost"],
          "the rlogin socket takes %s, refuses %s" % (socket_unit.get("IPAddressAllow"),
                                                      socket_unit.get("IPAddressDeny")))
    port = int(socket_unit["ListenStream"][0])
    check(1024 < port < 65536, "ListenStream=%d" % port)
    # Every service of the door server keeps the same sandbox: only what it runs differs.
    telnet = unit_settings("zelquin@.service")
    for path in glob.glob(os.path.join(UNITS, "*@.service")):
        other = unit_settings(os.path.basename(path))
        for key in set(telnet) | set(other):
            if key not in ("Description", "ExecStart"):
                check(telnet.get(key) == other.get(key), "%s: %s=%s, the telnet service's %s" % (
                    os.path.basename(path), key, other.get(key), telnet.get(key)))
        analyze = subprocess.run(["systemd-analyze", "security", "--offline=yes", path],
                                 capture_output=True, text=True)
        level = re.search(r"Overall exposure level for \S+: ([\d.]+)", analyze.stdout)
        if analyze.returncode == 0 and level:
            check(float(level.group(1)) <= 0.5, "%s: exposure %s" % (path, level.group(1)))
        else:
            print("systemd-analyze security --offline: not here, the exposure is not measured")


check_units()
service = unit_settings("zelquin-rlogin@.service")

# The package's files under a prefix of the test's own, and the unit's /usr paths in it.
prefix = tempfile.mkdtemp(prefix="zq-installed-")
subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
               stdout=subprocess.DEVNULL)
work = tempfile.mkdtemp(prefix="zq-rlogin-")
log = os.path.join(work, "log")
calls = os.path.join(work, "tmp")  # the doors' TMPDIR, where the calls' drop folders go
os.mkdir(calls)


def installed(path):
    check(path.startswith("/usr/"), "the unit names %s outside /usr" % path)
    return os.path.join(prefix, path[len("/usr/"):])


door_dir = installed(service["WorkingDirectory"][0])
command = [installed(a) if a.startswith("/") else a for a in shlex.split(service["ExecStart"][0])]
check("--log=syslog" in command, "the service logs to %s" % command)
# The log to a file of the test's; a watcher's socket to read the sysop's status bar.
monitor = os.path.join(work, "monitor")
command[command.index("--log=syslog")] = "--log=" + log
command.insert(-1, "--monitor=" + monitor)


class Server:
    def __init__(self, extra=()):
        self.port = free_port()
        args = command[:-1] + list(extra) + command[-1:]
        self.door = Door(["--accept", "--listen=127.0.0.1:%d" % self.port,
                          "--setenv=TMPDIR=" + calls] + args, door_dir,
                         program="systemd-socket-activate")
        self.door.wait_stderr(rb"Listening on 127\.0\.0\.1:%d" % self.port)
        self.started = 0

    def next_door(self):
        """The process ID of the next door the server starts, once it has started it."""
        self.started += 1
        n = self.started
        pids = lambda: re.findall(rb"Spawned .* as PID (\d+)", self.door.err)
        wait_for(lambda: "door %d to start; the server said %r" % (n, self.door.err),
                 lambda: len(pids()) >= n)
        return pids()[n - 1]

    def status(self, pid):
        match = re.search(rb"Child %s died with code (\d+)" % pid, self.door.err)
        return int(match.group(1)) if match else None

    def wait_end(self, pid):
        wait_for(lambda: "door %s to end; the server said %r" % (pid, self.door.err),
                 lambda: self.status(pid) is not None)
        return self.status(pid)


def log_lines(pid):
    with open(log) as f:
        return [line for line in f if "[%s]" % pid.decode() in line]


def call(server, pane, key, caller_name, log_fields):
    """A linked caller: the daily message, the name in the status bar and the log, a key
    ends the door with status 0, and its drop folder is gone."""
    pane.wait_text(PROMPT)
    pid = server.next_door()
    check(os.listdir(calls), "no drop folder while the door runs")
    watcher = Pane("%s --watch=%s" % (shlex.quote(ZELQUIN), shlex.quote(monitor)), work)
    try:
        watcher.wait_text(caller_name)  # the status bar
    finally:
        watcher.close()
    pane.type(key)
    check(server.wait_end(pid) == 0, "the door ended with status %s" % server.status(pid))
    pane.wait("the client to end", pane.ended)
    lines = "".join(log_lines(pid))
    check(re.search(r" rlogin from=127\.0\.0\.1:\d+ caller=%s%s" % (
        re.escape(log_quoted(caller_name)), log_fields), lines), "the log has:\n" + lines)
    # DORINFO1.DEF's first and last name: a one-word name has a blank after it.
    check(re.search(r' start bbs=RBBS caller="?%s ?"? ' % re.escape(caller_name), lines), lines)
    check(" end how=key " in lines, lines)
    wait_for(lambda: "the drop folder to go: %s" % os.listdir(calls),
             lambda: not os.listdir(calls))


def log_quoted(text):
    return '"%s"' % text if " " in text else text


def refused(server, handshake, reason):
    """A raw client's handshake: one line (RFC 1282's error byte first), then the close."""
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as client:
        client.sendall(handshake)
        answer = recv_to_close(client)
    pid = server.next_door()
    check(answer == b"\x01zelquin: rlogin refused: %s\r\n" % reason.encode(),
          "the client got %r" % answer)
    check(server.wait_end(pid) == 2, "a refused caller's door: status %s" % server.status(pid))
    lines = "".join(log_lines(pid))
    check(re.search(r" error message=\"--com1=rlogin-server:systemd: rlogin caller from "
                    r"127\.0\.0\.1:\d+ refused: %s\" status=2" % re.escape(reason), lines),
          "the log has:\n" + lines)
    return lines


server = plink = rlogin = None
secret_server = None
home = os.path.join(work, "home")
sessions = os.path.join(home, ".putty", "sessions")
os.makedirs(sessions)
try:
    server = Server()
    # plink: a door network's caller, from the session the BBS would keep.
    with open(os.path.join(sessions, "zq"), "w") as f:
        f.write("Protocol=rlogin\nLocalUserName=[ZQB] Jane Doe\nTerminalSpeed=38400,38400\n"
                "TerminalType=ansi-bbs\n")
    plink = Pane("plink -load zq -P %d 127.0.0.1" % server.port, work, env={"HOME": home})
    # plink's rlogin keeps the terminal's line editing: the key goes with Enter.
    call(server, plink, "q\n", "Jane Doe", r" bbs=ZQB terminal=ansi-bbs rate=38400")

    # Debian's rlogin client names the local account.
    account = pwd.getpwuid(os.getuid()).pw_name
    rlogin = Pane("TERM=ansi rsh-redone-rlogin -p %d 127.0.0.1" % server.port, work)
    call(server, rlogin, "z", account, r" terminal=ansi rate=38400")

    nul = b"\0"
    refused(server, nul + b"Jane\r\nDoe" + nul + nul + b"ansi/9600" + nul,
            "a control byte in the client user name")
    lines = refused(server, nul + b"x" * 65 + nul + nul + b"ansi" + nul,
                    "the client user name is longer than 64 bytes")
    check("xxxx" not in lines, "the over-long name reached the log")
    check(not os.listdir(calls), "a refused caller's drop folder: %s" % os.listdir(calls))

    # A door network's password in the server user name, from the sysop's secret file.
    secret = os.path.join(work, "secret")
    with open(secret, "w") as f:
        f.write("s3cret\n")
    secret_server = Server(["--rlogin-secret=" + secret])
    refused(secret_server, nul + b"[ZQB]Jane" + nul + b"s3cre" + nul + b"ansi" + nul,
            "the server user name is not the secret")
    with socket.create_connection(("127.0.0.1", secret_server.port), timeout=30) as client:
        client.sendall(nul + b"[ZQB]Jane" + nul + b"s3cret" + nul + b"xtrn=DAILY" + nul)
        seen = b""
        while PROMPT.encode() not in seen:
            piece = client.recv(4096)
            check(piece, "the connection closed after %r" % seen)
            seen += piece
        check(seen.startswith(nul), "the accepted handshake's answer: %r" % seen[:20])
        pid = secret_server.next_door()
        client.sendall(b"k")
        check(secret_server.wait_end(pid) == 0, "status %s" % secret_server.status(pid))
    lines = "".join(log_lines(pid))
    check(re.search(r" rlogin from=\S+ caller=Jane bbs=ZQB code=DAILY\n", lines), lines)
finally:
    for pane in (plink, rlogin):
        if pane:
            pane.close()
    for s in (server, secret_server):
        if s:
            s.door.close()
    shutil.rmtree(prefix, ignore_errors=True)
    shutil.rmtree(work, ignore_errors=True)
print("ok")
