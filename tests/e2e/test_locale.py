#!/usr/bin/python3
"""The system's locale is loaded only by what reads it: a door server's call without a console
(greeting, a key, the end) under LANG=C.UTF-8 opens and maps none of the locale's files; the
system's error texts the sysop reads are still in the sysop's language (a German locale's);
and the DOS names the host upper-cases are ASCII under a Turkish locale too, whose toupper
leaves 'i' as it is."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (SOURCE_DIR, TIMEOUT, ZELQUIN, expect, fail, free_port,  # noqa: E402
                     recv_to_close, run_named, work_dir)

LOCALE_FILES = ("/usr/lib/locale", "/usr/share/locale", "/gconv/")
LOCALES = tempfile.mkdtemp(prefix="zq-locales-")


def environment(lang, **more):
    """The environment with lang as its only locale setting."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANGUAGE"}
    env.update(LANG=lang, **more)
    return env


def make_locale(name, source, charset):
    """A locale compiled into the test's own folder (the machine has only C.UTF-8)."""
    for needed in ("/usr/share/i18n/locales/" + source, "/usr/share/i18n/charmaps"):
        expect(os.path.exists(needed), "no %s: install locales" % needed)
    subprocess.run(["localedef", "-i", source, "-f", charset, os.path.join(LOCALES, name)],
                   check=True, capture_output=True)


def strace_works():
    return shutil.which("strace") and subprocess.run(
        ["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True).returncode == 0


def as_descriptor_3(fd):
    """In the child: the handed-over socket as descriptor 3, as the protocol has it (the
    test's other descriptors close on exec)."""
    if fd == 3:
        os.set_inheritable(3, True)
    else:
        os.dup2(fd, 3)


def server_folder():
    """The door server's folder as its service has it: guest.cfg, the guest's drop file and
    the message data."""
    folder = work_dir()
    shutil.copy(os.path.join(SOURCE_DIR, "systemd", "guest.cfg"), folder)
    os.makedirs(os.path.join(folder, "guest"), exist_ok=True)
    shutil.copy(os.path.join(SOURCE_DIR, "systemd", "guest", "DORINFO1.DEF"),
                os.path.join(folder, "guest"))
    return folder


def handed_call(folder, line, args, env, handshake=b"", prefix=(), at_prompt=None):
    """One call as systemd-socket-activate --accept makes it: the caller's socket handed over
    (LISTEN_FDS), the handshake sent, the greeting read to its prompt (at_prompt(door) is called
    there), a key, and the end with status 0."""
    listener = socket.create_server(("127.0.0.1", 0))
    caller = socket.create_connection(listener.getsockname(), timeout=TIMEOUT)
    call, _ = listener.accept()
    listener.close()
    door = subprocess.Popen(list(prefix) + ["sh", "-c", 'LISTEN_PID=$$ exec "$@"', "sh", ZELQUIN,
                                            "--console=none", "--com1=%s:systemd" % line] + args,
                            cwd=folder, env=dict(env, LISTEN_FDS="1"), stdin=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, close_fds=False,
                            preexec_fn=lambda: as_descriptor_3(call.fileno()))
    try:
        call.close()
        caller.sendall(handshake)
        shown = b""
        while b"continue..." not in shown:
            try:
                piece = caller.recv(4096)
            except ConnectionResetError:
                piece = b""
            if not piece:
                fail("the call ended before the prompt: %r %r" % (shown, door.stderr.read()))
            shown += piece
        if at_prompt:
            at_prompt(door)
        caller.sendall(b"x")
        recv_to_close(caller)
        status = door.wait(TIMEOUT)
        expect(status == 0, "the call ended with status %s: %r" % (status, door.stderr.read()))
    finally:
        caller.close()
        if door.poll() is None:
            door.kill()
            door.wait()


def no_locale_file_without_a_console():
    """A door server's call under LANG=C.UTF-8: under strace no open names a locale file
    (locale-archive, locale.alias, LC_CTYPE, gconv-modules.cache); where strace cannot trace,
    the door's memory at the key wait maps none."""
    folder = server_folder()
    trace = os.path.join(folder, "opens.trace")
    traced = strace_works()

    def at_prompt(door):
        if traced:
            return
        with open("/proc/%d/maps" % door.pid) as f:
            mapped = [line.split()[-1] for line in f if any(n in line for n in LOCALE_FILES)]
        expect(not mapped, "the door without a console maps %s" % mapped)
    try:
        # LeakSanitizer (of a sanitized build) cannot work under ptrace: off while traced.
        asan = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        handed_call(folder, "telnet-server", ["guest.cfg"],
                    environment("C.UTF-8", **({"ASAN_OPTIONS": asan} if traced else {})),
                    prefix=["strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o",
                            trace] if traced else [], at_prompt=at_prompt)
        if traced:
            with open(trace) as f:
                opened = [line.strip() for line in f
                          if any(n in line for n in LOCALE_FILES + ("locale",))]
            expect(not opened, "the door without a console opened:\n" + "\n".join(opened))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def error_texts_in_the_sysops_language():
    """Under a German locale the system's error texts a host error gives are German, from the
    command line, the log, a line, the monitor and the watcher alike."""
    make_locale("de_DE.UTF-8", "de_DE", "UTF-8")
    expect(os.path.exists("/usr/share/locale/de/LC_MESSAGES/libc.mo"), "install libc-l10n")
    folder = work_dir()
    refused = free_port()
    missing = "Datei oder Verzeichnis nicht gefunden"
    cases = [
        (["-C", "/no/such/folder", "zelquin.cfg"],
         "-C /no/such/folder: cannot change to it: " + missing),
        (["--log=%s/none/door.log" % folder, "zelquin.cfg"],
         "/none/door.log: cannot open: " + missing),
        (["--com1=serial:/no/such/tty", "zelquin.cfg"], "cannot open /no/such/tty: " + missing),
        (["--com1=connect:127.0.0.1:%d" % refused, "zelquin.cfg"],
         "cannot connect to 127.0.0.1:%d: Verbindungsaufbau abgelehnt" % refused),
        (["--monitor=/no/such/folder/door.sock", "zelquin.cfg"],
         "/no/such/folder/door.sock: " + missing),
        (["--watch=/no/such/folder/door.sock"], "no door is listening there (%s)" % missing),
    ]
    try:
        for args, said in cases:
            run = subprocess.run([ZELQUIN, "--console=none"] + args,
                                 cwd=folder, env=environment("de_DE.UTF-8", LOCPATH=LOCALES),
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
            err = run.stderr.decode(errors="replace")
            expect(run.returncode == 2 and said in err,
                   "%s: status %d, stderr %r" % (" ".join(args), run.returncode, err))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def ascii_names_under_a_turkish_locale():
    """An rlogin caller's drop file template named in lower case, dorinfo1.def, is a
    DORINFOn.DEF under tr_TR.UTF-8 as well: the caller's door runs."""
    make_locale("tr_TR.UTF-8", "tr_TR", "UTF-8")
    folder = server_folder()
    try:
        shutil.copy(os.path.join(folder, "guest", "DORINFO1.DEF"),
                    os.path.join(folder, "dorinfo1.def"))
        handed_call(folder, "rlogin-server", ["--rlogin-template=dorinfo1.def", "guest.cfg"],
                    environment("tr_TR.UTF-8", LOCPATH=LOCALES),
                    handshake=b"\0guest\0guest\0ansi/38400\0")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


try:
    status = run_named([
        ("a call without a console opens no locale file", no_locale_file_without_a_console),
        ("error texts in the sysop's language", error_texts_in_the_sysops_language),
        ("ASCII names under a Turkish locale", ascii_names_under_a_turkish_locale),
    ])
finally:
    shutil.rmtree(LOCALES, ignore_errors=True)
sys.exit(status)
