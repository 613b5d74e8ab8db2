#!/usr/bin/python3
"""The terminal console as the zelquin program's module: a door without a console never loads
it (nor the terminal libraries); an installation (cmake --install into a folder of its own)
finds it in its library folder as seen from the program; and a module that is missing, is no
shared object, lacks the entry point or is another build's ends the door and the watcher with
status 2 and a message naming the path and the loader's reason, before the door touches the
terminal or any line waits for a caller."""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BUILD_DIR, ZELQUIN, expect, free_port, run_named, wait_for,  # noqa: E402
                     work_dir)

MODULE = "zelquin-console.so"
ENV = dict(os.environ, TERM="xterm-256color")


def on_terminal(argv, cwd):
    """Runs argv with a pseudo-terminal as standard input and output: its status, its
    standard error, and what it wrote to the terminal."""
    master, slave = pty.openpty()
    try:
        run = subprocess.run(argv, cwd=cwd, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                             env=ENV, timeout=30)
        shown = b""
        while select.select([master], [], [], 0.05)[0]:
            try:
                data = os.read(master, 4096)
            except OSError:
                break
            if not data:
                break
            shown += data
        return run.returncode, run.stderr.decode(errors="replace"), shown
    finally:
        os.close(master)
        os.close(slave)


def a_module_of_another_build(path, scratch):
    source = os.path.join(scratch, "other.c")
    with open(source, "w") as f:
        f.write("void* zelquin_console_open(const char* version, const void* calls, int in_fd,"
                " int out_fd) { return 0; }\n")
    subprocess.run(["cc", "-shared", "-fPIC", "-o", path, source], check=True)


def a_library_without_the_entry(path, scratch):
    libc = subprocess.run(["cc", "-print-file-name=libc.so.6"], capture_output=True,
                          text=True).stdout.strip()
    shutil.copy(os.path.realpath(libc), path)


def not_a_shared_object(path, scratch):
    with open(path, "wb") as f:
        f.write(b"#!/bin/sh\necho not a module\n" + b"#" * 4096 + b"\n")


# name, how the module beside the program is made (None: there is none), what the loader says.
BROKEN = [
    ("missing", None, "cannot open shared object file: No such file or directory"),
    ("not a shared object", not_a_shared_object, "invalid ELF header"),
    ("no entry point", a_library_without_the_entry, "undefined symbol: zelquin_console_open"),
    ("another build's", a_module_of_another_build, "not the module of this build of the "
     "program"),
]


def never_loaded_without_a_console():
    """A door waiting for its tcp caller with --console=none has neither the module nor
    ncursesw or libtermkey in its memory."""
    workdir = work_dir()
    door = subprocess.Popen([ZELQUIN, "--console=none", "--com1=tcp:127.0.0.1:%d" % free_port(),
                             "gap.cfg"], cwd=workdir, stdin=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        def listening():
            fds = "/proc/%d/fd" % door.pid
            for fd in os.listdir(fds):
                try:
                    if os.readlink(os.path.join(fds, fd)).startswith("socket:"):
                        return True
                except FileNotFoundError:
                    pass  # a file the start opened for a moment (the locale's), closed since
            return False
        wait_for("the door listening for its caller", listening)
        with open("/proc/%d/maps" % door.pid) as f:
            text = f.read()
        loaded = [name for name in (MODULE, "libncursesw", "libtinfo", "libtermkey")
                  if name in text]
        expect(not loaded, "a door without a console has %s loaded" % ", ".join(loaded))
    finally:
        door.kill()
        door.wait()
        shutil.rmtree(workdir, ignore_errors=True)


def installed_layout():
    """The runtime installed into a prefix of its own: its program takes its module from
    lib/.../zelquin beside bin/, and with it the console; the door's own start-up failure
    (no such configuration) is then its own status 1, not the loader's 2."""
    prefix = tempfile.mkdtemp(prefix="zq-prefix-")
    workdir = work_dir()
    try:
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix, "--component",
                        "runtime"], check=True, capture_output=True)
        modules = [os.path.join(root, MODULE) for root, _, files in os.walk(prefix)
                   if MODULE in files]
        expect(len(modules) == 1 and os.path.dirname(modules[0]).endswith("/zelquin") and
               "/lib" in modules[0][len(prefix):], "the module installed as %r" % modules)
        status, err, shown = on_terminal([os.path.join(prefix, "bin", "zelquin"),
                                          "--console=tty", "nosuch.cfg"], workdir)
        expect(status == 1 and "Unable to open file: NOSUCH.CFG" in err and shown,
               "installed door: status %d, stderr %r" % (status, err))
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(workdir, ignore_errors=True)


def broken_modules():
    """The program copied into a bin/ of its own, with each kind of broken module beside it:
    the door (--console=tty) and the watcher (--watch) fail cleanly. With none beside it, the
    path named is the installation's."""
    failed = []
    workdir = work_dir()
    for name, make, reason in BROKEN:
        scratch = tempfile.mkdtemp(prefix="zq-module-")
        try:
            program = os.path.join(scratch, "bin", "zelquin")
            os.makedirs(os.path.dirname(program))
            shutil.copy(ZELQUIN, program)
            path = os.path.join(scratch, "bin", MODULE)
            if make:
                make(path, scratch)
            for args, what in (
                    (["--console=tty", "--com1=tcp:127.0.0.1:%d" % free_port(), "gap.cfg"],
                     "door"),
                    (["--watch=" + os.path.join(scratch, "no-door")], "watcher")):
                status, err, shown = on_terminal([program] + args, workdir)
                lines = err.splitlines()
                named = lines[0] if lines else ""
                if make is None:
                    ok = named.startswith("zelquin: cannot load the terminal console (" + scratch)
                    ok = ok and named.split("(")[1].split(")")[0].endswith("/zelquin/" + MODULE)
                else:
                    ok = named.startswith("zelquin: cannot load the terminal console (%s): "
                                          % path)
                if status != 2 or not ok or reason not in named or len(lines) != 1 or shown:
                    failed.append("%s, %s: status %d, stderr %r, terminal %r" % (
                        name, what, status, err, shown))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    shutil.rmtree(workdir, ignore_errors=True)
    expect(not failed, "broken modules:\n  " + "\n  ".join(failed))


def main():
    return run_named((("a door without a console never loads it", never_loaded_without_a_console),
                      ("an installation finds its module", installed_layout),
                      ("broken modules", broken_modules)))


if __name__ == "__main__":
    sys.exit(main())
