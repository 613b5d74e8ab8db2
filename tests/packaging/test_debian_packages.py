"""The Debian packages as debian/ builds them and as a sysop and a door author get them:
dpkg-buildpackage makes zelquin and libdoor-dev from a copy of the tree, dated by
SOURCE_DATE_EPOCH and free of the build folder's path; lintian -I -E --pedantic finds no error
or warning; the programs carry Debian's hardening; in a scratch Debian system apt installs
both, leaves the socket disabled, and apt remove and purge (after the sysop enabled the socket)
leave nothing behind. Unpacked (dpkg -x) the packages hold the FHS and multiarch layout, the
installed door runs on the installed sample data, and the example door builds against the
unpacked libdoor-dev."""

import glob
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from debian_build import (ScratchRoot, build_packages, copy_tree,  # noqa: E402
                          dependencies, run)
from harness import BUILD_DIR, SOURCE_DIR, Failure, Pane, expect, set_drop_line  # noqa: E402

MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True,
                           text=True).stdout.strip()


def check_version():
    """debian/changelog's version is the program's."""
    with open(os.path.join(SOURCE_DIR, "debian", "changelog")) as f:
        packaged = re.match(r"zelquin \(([^)]+)\)", f.readline()).group(1)
    version = run(os.path.join(BUILD_DIR, "zelquin"), "--version").split()[-1]
    expect(packaged == version, "debian/changelog is at %s, the program at %s" % (packaged,
                                                                                 version))


def build(work):
    """The packages built from a copy of the tree. Nothing in them depends on when or where
    they were built: every file's time is SOURCE_DATE_EPOCH (the changelog's date) and no
    program holds the build folder's path."""
    src = os.path.join(work, "build", "zelquin")
    copy_tree(SOURCE_DIR, src)
    packages = build_packages(src)
    epoch = int(run("dpkg-parsechangelog", "-STimestamp", cwd=src))
    for name, path in packages.items():
        tarball = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True,
                                 check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tarball)) as members:
            for member in members:
                expect(member.mtime == epoch, "%s: %s is dated %d, not SOURCE_DATE_EPOCH %d" % (
                    name, member.name, member.mtime, epoch))
    for program in glob.glob(os.path.join(src, "debian", "zelquin", "usr", "bin", "*")):
        with open(program, "rb") as f:
            expect(src.encode() not in f.read(), program + " holds the build folder's path")
    return packages


def check_lintian(packages):
    changes = [os.path.join(os.path.dirname(packages["zelquin"]), f)
               for f in os.listdir(os.path.dirname(packages["zelquin"])) if f.endswith(".changes")]
    result = subprocess.run(["lintian", "-I", "-E", "--pedantic", "--fail-on", "error,warning",
                             *changes], capture_output=True, text=True)
    print(result.stdout, end="")
    expect(result.returncode == 0, "lintian: errors or warnings:\n" + result.stdout + result.stderr)


def check_hardening(root):
    """PIE, stack protector, fortify, full RELRO and bind-now, as hardening-check sees them.
    Debian 12's C library start-up files carry no control-flow marks, so no program has them
    (--nocfprotection); stack clash probes of fixed-size frames are unrolled, which
    hardening-check does not recognise, so they are looked for in the code."""
    for program in ("zelquin", "zelquin-dat"):
        path = os.path.join(root, "usr/bin", program)
        report = run("hardening-check", "--nocfprotection", path)
        for feature in ("Position Independent Executable", "Stack protected",
                        "Fortify Source functions", "Read-only relocations", "Immediate binding"):
            expect(re.search(r"%s: yes" % feature, report), "%s: %s\n%s" % (program, feature,
                                                                             report))
        code = run("objdump", "-d", "--no-show-raw-insn", "-M", "intel", path)
        expect(re.search(r"sub\s+rsp,0x1000\n.*or\s+QWORD PTR \[rsp\],0x0", code),
               program + " has no stack clash probes")


def check_flags_per_architecture():
    """The package is Architecture: any, so debian/rules asks each architecture's compiler
    only for flags it has: -fcf-protection is x86's alone (GCC stops with "not supported for
    this target" on arm64, ppc64el, s390x and the rest)."""
    show = "zq-flags: ; @echo $(DEB_CXXFLAGS_MAINT_APPEND)"
    for arch in ("amd64", "i386", "arm64", "armhf", "ppc64el", "s390x", "riscv64"):
        flags = subprocess.run(
            ["dpkg-architecture", "-a" + arch, "-c", "make", "-s", "--no-print-directory", "-f",
             "debian/rules", "--eval", show, "zq-flags"], cwd=SOURCE_DIR, capture_output=True,
            text=True, check=True).stdout.split()
        expect(("-fcf-protection" in flags) == (arch in ("amd64", "i386")),
               "debian/rules gives %s the flags %s" % (arch, flags))


def check_control(packages):
    for name, field in (("zelquin", "Homepage"), ("libdoor-dev", "Homepage"),
                        ("zelquin", "Maintainer")):
        expect(run("dpkg-deb", "-f", packages[name], field).strip(), "%s has no %s" % (name,
                                                                                       field))
    depends = run("dpkg-deb", "-f", packages["zelquin"], "Depends")
    for library in ("libc6", "libncursesw6", "libtermkey1"):
        expect(library in depends, "zelquin does not depend on %s: %s" % (library, depends))
    # libdoor-dev depends on pkg-config and on the package of every module door_host.pc
    # requires (the CMake package finds the same modules).
    depends = run("dpkg-deb", "-f", packages["libdoor-dev"], "Depends")
    with open(os.path.join(BUILD_DIR, "door_host.pc")) as f:
        requires = next(line for line in f if line.startswith("Requires:")).split()[1:]
    wanted = {"pkg-config"}
    for module in requires:
        if module != "door":
            owner = run("dpkg", "-S", run("pkg-config", "--path", module).strip())
            wanted.add(owner.split(":")[0])
    for package in sorted(wanted):
        expect(package in depends, "libdoor-dev does not depend on %s: %s" % (package, depends))


def check_layout(root):
    lib = "usr/lib/" + MULTIARCH
    wanted = ["usr/bin/zelquin", "usr/bin/zelquin-dat",
              "usr/share/man/man1/zelquin.1.gz", "usr/share/man/man1/zelquin-dat.1.gz",
              "usr/share/zelquin/ZELQUIN.DAT", "usr/share/zelquin/zelquin-messages.txt",
              "usr/share/zelquin/install-xtrn.ini", "usr/share/zelquin/FILE_ID.DIZ",
              "usr/share/doc/zelquin/README.md.gz", "usr/share/doc/zelquin/docs/screen.png",
              "usr/share/doc/zelquin/copyright", "usr/share/doc/zelquin/changelog.gz",
              "usr/share/doc/libdoor-dev/copyright", "usr/share/doc/libdoor-dev/api.md.gz",
              "usr/share/doc/libdoor-dev/examples/greeter.cpp",
              "usr/include/zelquin/door/door.h", lib + "/libdoor.a", lib + "/libdoor_host.a",
              lib + "/cmake/door/doorConfig.cmake", lib + "/pkgconfig/door_host.pc",
              "usr/share/zelquin/guest.cfg", "usr/share/zelquin/guest/DORINFO1.DEF",
              "usr/share/doc/zelquin/examples/ssh/zelquin-door.conf",
              "usr/share/doc/zelquin/examples/ssh/add-door-account",
              lib + "/zelquin/zelquin-console.so"]
    # The web caller's page: every file websocket-server: lines serve.
    for name in ("index.html", "zelquin.css", "zelquin.js", "xterm.js", "xterm.css"):
        wanted.append("usr/share/zelquin/web/" + name)
    for name in os.listdir(os.path.join(SOURCE_DIR, "samples")):
        if name.endswith(".cfg"):
            wanted.append("usr/share/zelquin/" + name)
    for name in os.listdir(os.path.join(SOURCE_DIR, "systemd")):
        if name.endswith((".socket", ".service")):
            wanted.append("lib/systemd/system/" + name)
    for path in wanted:
        expect(os.path.exists(os.path.join(root, path)), "the packages do not install /" + path)
    with gzip.open(os.path.join(root, "usr/share/man/man1/zelquin.1.gz"), "rt") as page:
        expect(page.read().startswith(".TH ZELQUIN 1"), "zelquin.1.gz is not the manual page")
    for package in ("zelquin", "libdoor-dev"):
        with open(os.path.join(root, "usr/share/doc", package, "copyright")) as f:
            text = f.read()
        expect(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"),
               "the copyright file is not in the machine-readable format")
        expect(re.search(r"^License: MIT$", text, re.M), package + ": no MIT licence line")
    for program in ("zelquin", "zelquin-dat"):
        path = os.path.join(root, "usr/bin", program)
        shown = run(path, "--version")
        expect(shown.startswith(program + " "), "%s --version: %r" % (program, shown))
    check_door_folder_files(os.path.join(root, "usr/share/zelquin"), shown.split()[-1])


def check_door_folder_files(share, version):
    """FILE_ID.DIZ: at most ten lines of 45 columns in code page 437, CR LF, naming the
    version. install-xtrn.ini: a door entry whose command line fits Synchronet's field (63
    characters) and whose configuration lies beside it."""
    with open(os.path.join(share, "FILE_ID.DIZ"), "rb") as f:
        diz = f.read()
    expect(diz.endswith(b"\r\n") and b"\n" not in diz.replace(b"\r\n", b""),
           "FILE_ID.DIZ: lines do not end in CR LF")
    lines = diz.decode("cp437").split("\r\n")[:-1]
    expect(len(lines) <= 10 and all(len(line) <= 45 for line in lines),
           "FILE_ID.DIZ is not ten lines of 45 columns at most:\n" + "\n".join(lines))
    expect(version in lines[0], "FILE_ID.DIZ does not name version %s: %r" % (version, lines[0]))
    with open(os.path.join(share, "install-xtrn.ini"), encoding="ascii") as f:
        ini = f.read()
    section = re.search(r"^\[prog:ZELQUIN\]\n((?:\w+ *= *.*\n)+)", ini, re.M)
    expect(section, "install-xtrn.ini has no [prog:ZELQUIN] entry")
    keys = dict(re.findall(r"^(\w+) *= *(.*)$", section.group(1), re.M))
    expect(len(keys["cmd"]) <= 63, "install-xtrn.ini: cmd is %d characters" % len(keys["cmd"]))
    expect(os.path.exists(os.path.join(share, keys["cmd"].split()[-1])),
           "install-xtrn.ini runs %s, which is not in %s" % (keys["cmd"].split()[-1], share))


def check_install_remove_purge(packages, work):
    """apt installs both packages in a scratch system; the sockets stay disabled. The sysop
    enables them; apt remove leaves the system as it was before the install, and so does purge
    (after remove, and straight after an install)."""
    root = ScratchRoot(os.path.join(work, "scratch"), dependencies(packages.values()))
    debs = [os.path.basename(root.put(p, "/root/" + os.path.basename(p)))
            for p in packages.values()]
    before = root.snapshot()

    sockets = sorted(n for n in os.listdir(os.path.join(SOURCE_DIR, "systemd"))
                     if n.endswith(".socket"))

    def install():
        root.run("apt-get install -y -q --no-install-recommends " +
                 " ".join("./" + d for d in debs), cwd="/root")
        expect(root.run("zelquin --version").startswith("zelquin "), "no installed zelquin")
        for socket in sockets:
            wants = "/etc/systemd/system/sockets.target.wants/" + socket
            expect(not root.exists(wants), "installing enabled " + socket)
            run("systemctl", "--root=" + root.path, "enable", socket)
            expect(root.exists(wants), "systemctl enable made no " + wants)

    def left_behind(what):
        after = root.snapshot()
        expect(after == before, "%s left behind %s and took %s" % (
            what, sorted(after - before)[:20], sorted(before - after)[:20]))

    install()
    root.run("apt-get remove -y -q zelquin libdoor-dev")
    left_behind("apt remove")
    # libdoor-dev is gone with remove; zelquin, which has maintainer scripts, is left for purge.
    root.run("apt-get purge -y -q zelquin")
    left_behind("apt purge after remove")
    install()
    root.run("apt-get purge -y -q zelquin libdoor-dev")
    left_behind("apt purge")
    shutil.rmtree(root.path)


def run_installed_door(root, work):
    """The door folder made from the installed samples, a node folder with a DOOR.SYS of a
    local caller, and the installed door run in the sysop's terminal."""
    share = os.path.join(root, "usr/share/zelquin")
    door, node = os.path.join(work, "door"), os.path.join(work, "node1")
    os.makedirs(door)
    os.makedirs(node)
    for name in ("ZELQUIN.DAT", "gap.cfg"):
        shutil.copy(os.path.join(share, name), door)
    set_drop_line(os.path.join(door, "gap.cfg"), 2, node)
    shutil.copy(os.path.join(share, "gap", "DOOR.SYS"), node)
    set_drop_line(os.path.join(node, "DOOR.SYS"), 1, "COM0:")
    with open(os.path.join(share, "zelquin-messages.txt"), encoding="utf-8") as f:
        first_lines = [m.strip().split("\n")[0] for m in f.read().split("\n%\n")]
    door_program = os.path.join(root, "usr/bin/zelquin")
    pane = Pane("%s --console=tty gap.cfg" % door_program, door, env={"TERM": "xterm-256color"})
    try:
        pane.wait_text("Press any key to continue")
        screen = pane.screen()
        expect(any(line and line in screen for line in first_lines),
               "none of the installed messages on the screen:\n" + screen)
        pane.keys("x")
        expect(pane.exit_status() == 0, "the installed door did not end with status 0")
    finally:
        pane.close()


def build_greeter(root):
    env = dict(os.environ, SOURCE_DIR=SOURCE_DIR, GREETER_PREFIX=os.path.join(root, "usr"))
    script = os.path.join(SOURCE_DIR, "tests", "packaging", "test_example_greeter.sh")
    print(run("bash", script, env=env), end="")


def step(what, function, *args):
    start = time.monotonic()
    result = function(*args)
    print("%s: %.1f s" % (what, time.monotonic() - start), flush=True)
    return result


def main():
    work = tempfile.mkdtemp(prefix="zq-package-")
    try:
        check_version()
        check_flags_per_architecture()
        packages = step("build", build, work)
        step("lintian", check_lintian, packages)
        check_control(packages)
        root = os.path.join(work, "root")
        for package in packages.values():
            run("dpkg", "-x", package, root)
        check_layout(root)
        check_hardening(root)
        step("install, remove, purge", check_install_remove_purge, packages, work)
        step("installed door", run_installed_door, root, work)
        step("example door", build_greeter, root)
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: both packages build reproducibly, pass lintian and hardening-check, install, "
          "remove and purge cleanly, and run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
