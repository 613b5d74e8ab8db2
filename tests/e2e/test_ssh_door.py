"""The door behind OpenSSH, as the package's examples set it up: a real sshd of the test's own
(a high port, its own host key and configuration, the shipped sshd_config.d snippet for the
account running the test) and a real `ssh -tt` client with a key. The caller gets the daily
message on sshd's terminal, a key ends the door and the session closes with status 0; a
command (`ssh host id`, a shell asked for) runs nothing, remote port forwarding is refused and
a local forward reaches nothing; Ctrl-Z, a way out to a shell elsewhere, is just the key that
ends the door. Skipped where sshd is not installed."""
import getpass
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from harness import BUILD_DIR, SOURCE_DIR, Pane, check, free_port, wait_for

SSHD = shutil.which("sshd") or "/usr/sbin/sshd"
if not os.path.exists(SSHD) or not shutil.which("ssh"):
    print("skipped: no sshd or ssh client (openssh-server, openssh-client)")
    sys.exit(0)
if os.geteuid() != 0:
    # sshd changes to the account it serves; a user's own sshd needs privileges it lacks.
    print("skipped: sshd is run as root only")
    sys.exit(0)

PROMPT = "Press any key to continue..."
EXAMPLES = os.path.join(SOURCE_DIR, "examples", "ssh")
user = getpass.getuser()
work = tempfile.mkdtemp(prefix="zq-ssh-")
prefix = os.path.join(work, "installed")
subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], check=True,
               stdout=subprocess.DEVNULL)
log = os.path.join(work, "log")
keys = os.path.join(work, "authorized_keys")
for name in ("host_key", "caller_key"):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                    os.path.join(work, name)], check=True)
shutil.copy(os.path.join(work, "caller_key.pub"), keys)

# The shipped snippet for the account running the test, with the test's paths.
with open(os.path.join(EXAMPLES, "zelquin-door.conf")) as f:
    snippet = f.read()
for old, new in (("Match User door", "Match User " + user),
                 ("/usr/bin/zelquin", os.path.join(prefix, "bin", "zelquin")),
                 ("/usr/share/zelquin", os.path.join(prefix, "share", "zelquin")),
                 ("/etc/zelquin/ssh/authorized_keys", keys),
                 ("--log=syslog", "--log=" + log)):
    check(old in snippet, "the snippet has no %s" % old)
    snippet = snippet.replace(old, new)
port = free_port()
config = os.path.join(work, "sshd_config")
with open(config, "w") as f:
    f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nPidFile %s\n" % (
        port, os.path.join(work, "host_key"), os.path.join(work, "sshd.pid")))
    # The test's folders are not root's alone; no PAM, no other account.
    f.write("StrictModes no\nUsePAM no\nAllowUsers %s\nPermitRootLogin prohibit-password\n"
            "LogLevel VERBOSE\n" % user)
    f.write(snippet)
os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # privilege separation
check_config = subprocess.run([SSHD, "-t", "-f", config], capture_output=True, text=True)
check(check_config.returncode == 0, "sshd -t: %s" % check_config.stderr)
sshd_err = open(os.path.join(work, "sshd.err"), "w")
sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdout=sshd_err, stderr=sshd_err)


def sshd_said():
    with open(os.path.join(work, "sshd.err")) as f:
        return f.read()


wait_for(lambda: "sshd to listen; it said %r" % sshd_said(),
         lambda: "Server listening" in sshd_said())
known = os.path.join(work, "known_hosts")
SSH = ["ssh", "-F", "/dev/null", "-i", os.path.join(work, "caller_key"), "-o", "IdentitiesOnly=yes",
       "-o", "BatchMode=yes", "-o", "UserKnownHostsFile=" + known,
       "-o", "StrictHostKeyChecking=accept-new", "-p", str(port)]
HOST = "%s@127.0.0.1" % user


def ssh(*args, timeout=30):
    return subprocess.run(SSH + list(args), capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def door_runs():
    with open(log) as f:
        return f.read().count(" start ")


pane = None
listener = socket.socket()
try:
    # The caller: the daily message on sshd's terminal, a key ends it, the session closes 0.
    pane = Pane(shlex.join(SSH + ["-tt", HOST]), work)
    pane.wait_text(PROMPT)
    pane.wait_text("Zelquin Reader")
    # Ctrl-Z, which would suspend a program to its shell, is a key of the caller's like any
    # other: it ends the door, and with the door the session.
    pane.keys("C-z")
    check(pane.exit_status() == 0, "the session ended with status %s" % pane.status())
    with open(log) as f:
        text = f.read()
    check(re.search(r" start bbs=RBBS caller=\"?GUEST USER\"? line=COM1", text), text)
    check(" end how=key " in text and " status=0" in text, text)

    # A command of the caller's, or a shell asked for, runs nothing.
    runs = door_runs()
    for command in (["id"], ["/bin/sh", "-c", "echo escaped"]):
        result = ssh("-tt", HOST, *command)
        check(result.returncode == 1, "ssh %s: status %d" % (command, result.returncode))
        check("uid=" not in result.stdout and "escaped" not in result.stdout,
              "ssh %s ran: %r" % (command, result.stdout))
        check("runs the door and nothing else" in result.stderr + result.stdout,
              "ssh %s said %r %r" % (command, result.stdout, result.stderr))
    check(door_runs() == runs, "a command started the door")

    # Forwarding: a remote port is refused, and a local one reaches nothing.
    result = ssh("-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:%d" % port, HOST)
    check(result.returncode == 255 and "forwarding failed" in result.stderr,
          "remote forwarding: status %d, %r" % (result.returncode, result.stderr))
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(0.5)
    local = free_port()
    forward = subprocess.Popen(SSH + ["-N", "-L", "%d:127.0.0.1:%d" % (
        local, listener.getsockname()[1]), HOST], stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        def forwarded():
            try:
                with socket.create_connection(("127.0.0.1", local), timeout=5) as c:
                    c.settimeout(5)
                    return c.recv(1) == b""  # the server refused the channel: closed
            except OSError:
                return False
        wait_for(lambda: "the local forward to be refused; sshd said %r" % sshd_said()[-2000:],
                 forwarded)
        reached = True
        try:
            listener.accept()[0].close()
        except socket.timeout:
            reached = False
        check(not reached, "the local forward reached the listener")
    finally:
        forward.kill()
        forward.wait()
finally:
    listener.close()
    if pane:
        pane.close()
    sshd.terminate()
    sshd.wait()
    sshd_err.close()
    shutil.rmtree(work, ignore_errors=True)
print("ok")
