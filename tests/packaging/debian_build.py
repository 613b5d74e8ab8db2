"""What the packaging tests share: a copy of the source tree as a fresh checkout has it, the
Debian packages built from it as debian/ builds them (dpkg-buildpackage), and a scratch Debian
system to install them in.

The scratch system is a minimal Debian of this machine's release (mmdebstrap, apt variant)
with the packages' dependencies already in it, sudo, and a user `sysop` who may use it. It is
made once and kept as a tarball in /var/tmp/zelquin-test-roots (named by what went into it),
then unpacked afresh for each use; it runs commands by chroot."""
import fcntl
import glob
import hashlib
import os
import shutil
import subprocess

import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Failure, expect  # noqa: E402,F401

PACKAGES = ("zelquin", "libdoor-dev")
ROOTS = os.environ.get("ZELQUIN_TEST_ROOTS", "/var/tmp/zelquin-test-roots")
SYSOP = "sysop"
# What a scratch system's snapshot leaves out: the package manager's own records and logs,
# which installing and removing a package changes by design.
NOT_COMPARED = ("var/lib/dpkg", "var/lib/apt", "var/cache", "var/log", "tmp", "proc", "dev",
                "run")


def run(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    expect(result.returncode == 0, "%s failed (%d):\n%s%s" % (
        " ".join(command), result.returncode, result.stdout[-4000:], result.stderr[-4000:]))
    return result.stdout


def copy_tree(source, target):
    """The files git knows of or would add, as a fresh checkout has them (new times)."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], check=True, capture_output=True).stdout
    for name in listed.decode().split("\0"):
        path = os.path.join(source, name)
        if name and os.path.isfile(path):
            os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
            shutil.copy(path, os.path.join(target, name))


def build_packages(src, jobs=4):
    """dpkg-buildpackage -us -uc -b in src: the two packages' paths by name (they are written
    beside src, as dpkg-buildpackage does)."""
    run("dpkg-buildpackage", "-us", "-uc", "-b", "-j%d" % jobs, cwd=src)
    out = os.path.dirname(os.path.abspath(src))
    packages = {}
    for name in PACKAGES:
        found = glob.glob(os.path.join(out, "%s_*.deb" % name))
        expect(len(found) == 1, "no one %s package among %s" % (name, os.listdir(out)))
        packages[name] = found[0]
    return packages


def dependencies(packages):
    """The names of the packages the given .deb files depend on (first alternatives)."""
    names = set()
    for package in packages:
        depends = run("dpkg-deb", "-f", package, "Depends").strip()
        for item in filter(None, (d.strip() for d in depends.split(","))):
            names.add(item.split("|")[0].split("(")[0].split(":")[0].strip())
    return sorted(names)


def base_tarball(include):
    """The cached scratch system with the packages `include` in it, made when missing."""
    suite = run("sh", "-c", ". /etc/os-release && echo $VERSION_CODENAME").strip()
    include = sorted(set(include) | {"sudo"})
    key = hashlib.sha256(" ".join([suite, SYSOP] + include).encode()).hexdigest()[:16]
    tarball = os.path.join(ROOTS, "%s-%s.tar" % (suite, key))
    os.makedirs(ROOTS, exist_ok=True)
    # One maker at a time: the packaging tests run side by side.
    with open(os.path.join(ROOTS, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(tarball):
            make_base_tarball(suite, include, tarball)
    return tarball


def make_base_tarball(suite, include, tarball):
    """mmdebstrap of suite with include, the user sysop and its sudo rule, as tarball."""
    partial = tarball[:-len(".tar")] + ".part.tar"
    sudoers = "%s ALL=(ALL) NOPASSWD: ALL" % SYSOP
    run("mmdebstrap", "--quiet", "--variant=apt", "--include=" + ",".join(include),
        "--customize-hook=chroot \"$1\" useradd --create-home --shell /bin/bash " + SYSOP,
        "--customize-hook=echo '%s' > \"$1/etc/sudoers.d/%s\"" % (sudoers, SYSOP),
        "--customize-hook=chmod 0440 \"$1/etc/sudoers.d/%s\"" % SYSOP,
        suite, partial, timeout=900)
    os.replace(partial, tarball)
    # Systems made for other dependencies are not needed any more.
    for old in glob.glob(os.path.join(ROOTS, suite + "-*.tar")):
        if old != tarball:
            os.remove(old)


class ScratchRoot:
    """A fresh scratch Debian system at path, unpacked from the cached one."""

    def __init__(self, path, include):
        self.path = path
        os.makedirs(path)
        run("tar", "-C", path, "-xf", base_tarball(include))

    def run(self, script, user=None, cwd="/"):
        """script (bash, -e -u pipefail) run in the system, as root or as user."""
        command = ["chroot"]
        if user:
            command.append("--userspec=%s:%s" % (user, user))
        home = "/home/" + user if user else "/root"
        env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
               "HOME": home, "USER": user or "root", "LANG": "C.UTF-8",
               "DEBIAN_FRONTEND": "noninteractive"}
        return run(*command, self.path, "bash", "-euo", "pipefail", "-c",
                   'cd "$0" && ' + script, cwd, env=env)

    def put(self, source, inside):
        """A host file copied into the system (owned by root); its path on the host."""
        target = os.path.join(self.path, inside.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(source, target)
        return target

    def snapshot(self):
        """Every path of the system (with a link's target), less the package manager's
        records."""
        seen = set()
        for top, dirs, files in os.walk(self.path):
            rel_top = os.path.relpath(top, self.path)
            dirs[:] = [d for d in dirs
                       if os.path.normpath(os.path.join(rel_top, d)) not in NOT_COMPARED]
            for name in dirs + files:
                full = os.path.join(top, name)
                rel = os.path.normpath(os.path.join(rel_top, name))
                seen.add(rel + (" -> " + os.readlink(full) if os.path.islink(full) else ""))
        return seen

    def exists(self, inside):
        return os.path.lexists(os.path.join(self.path, inside.lstrip("/")))
