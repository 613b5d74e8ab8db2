"""The Debian packages as a sysop and a door author get them: cpack builds zelquin and
libdoor-dev from the build folder, lintian finds no error in either, and both unpacked into a
fresh tree (dpkg -x) hold the FHS layout; the installed door runs on the installed sample
data from a door folder and a node folder of its own, and the example door builds against the
unpacked libdoor-dev and runs."""

import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD_DIR, SOURCE_DIR, Failure, Pane, expect, set_drop_line  # noqa: E402


def run(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    expect(result.returncode == 0, "%s failed (%d):\n%s%s" % (
        " ".join(command), result.returncode, result.stdout, result.stderr))
    return result.stdout


def build_packages(out):
    run("cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", out)
    version = run(os.path.join(BUILD_DIR, "zelquin"), "--version").split()[-1]
    arch = run("dpkg", "--print-architecture").strip()
    packages = {}
    for name in ("zelquin", "libdoor-dev"):
        path = os.path.join(out, "%s_%s_%s.deb" % (name, version, arch))
        expect(os.path.exists(path), "no %s among %s" % (path, os.listdir(out)))
        packages[name] = path
    return packages


def check_lintian(packages):
    result = subprocess.run(["lintian", "--fail-on", "error", *packages.values()],
                            capture_output=True, text=True)
    print(result.stdout, end="")
    expect(result.returncode == 0, "lintian reports errors:\n" + result.stdout + result.stderr)


def check_control(packages):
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
    wanted = ["usr/bin/zelquin", "usr/bin/zelquin-dat",
              "usr/share/man/man1/zelquin.1.gz", "usr/share/man/man1/zelquin-dat.1.gz",
              "usr/share/zelquin/ZELQUIN.DAT", "usr/share/zelquin/zelquin-messages.txt",
              "usr/share/doc/zelquin/README.md", "usr/share/doc/zelquin/copyright",
              "usr/share/doc/libdoor-dev/copyright",
              "usr/include/zelquin/door/door.h", "usr/lib/libdoor.a", "usr/lib/libdoor_host.a",
              "usr/lib/cmake/door/doorConfig.cmake", "usr/lib/pkgconfig/door_host.pc"]
    for config in glob.glob(os.path.join(SOURCE_DIR, "samples", "*.cfg")):
        wanted.append("usr/share/zelquin/" + os.path.basename(config))
    for unit in glob.glob(os.path.join(SOURCE_DIR, "systemd", "*.s*")):
        wanted.append("usr/lib/systemd/system/" + os.path.basename(unit))
    for path in wanted:
        expect(os.path.exists(os.path.join(root, path)), "the packages do not install /" + path)
    with gzip.open(os.path.join(root, "usr/share/man/man1/zelquin.1.gz"), "rt") as page:
        expect(page.read().startswith(".TH ZELQUIN 1"), "zelquin.1.gz is not the manual page")
    with open(os.path.join(root, "usr/share/doc/zelquin/copyright")) as f:
        expect(f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/"),
               "the copyright file is not in the machine-readable format")
    for program in ("zelquin", "zelquin-dat"):
        path = os.path.join(root, "usr/bin", program)
        shown = run(path, "--version")
        expect(shown.startswith(program + " "), "%s --version: %r" % (program, shown))
        expect(run(path, "-V") == shown, program + " -V is not --version")
        expect(run(path, "-h") == run(path, "--help"), program + " -h is not --help")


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


def main():
    work = tempfile.mkdtemp(prefix="zq-package-")
    try:
        packages = build_packages(os.path.join(work, "packages"))
        check_lintian(packages)
        check_control(packages)
        root = os.path.join(work, "root")
        for package in packages.values():
            run("dpkg", "-x", package, root)
        check_layout(root)
        run_installed_door(root, work)
        build_greeter(root)
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: both packages build, pass lintian, install and run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
