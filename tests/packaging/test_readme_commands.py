"""The README's commands, taken from the README itself: every fenced block that follows a line
`<!-- readme-test: KIND -->` runs, in the order of the file, in a scratch copy of the source
tree with a home folder of its own, so that a command the README shows and that stops working
fails here. KIND is how a block runs:

  shell      the block as one bash script (-e, -u, pipefail) from the top of the tree
  install    the same, in a scratch Debian system, with the packages the blocks before made
             in the folder above the block's own (as dpkg-buildpackage leaves them): once as
             root and once as a user with sudo, each in a fresh system, after which the
             door is installed; then as for installed, without its apt and dpkg lines
  installed  the same, on this machine's files as if the Debian packages the blocks before
             made were installed: they are unpacked into a scratch root, the block's absolute
             paths are taken inside it (with a BBS node folder /bbs/node1 holding the
             installed sample drop files, as the README's examples assume), and sudo (or
             $sudo) is left out
  door       each line is a door run in a terminal (tmux): a name is typed if the door asks
             for one, a caller is put on a pseudo-terminal line the door prints, and one key
             at "Press any key to continue" must end it with status 0
  installed-door  the same, on the unpacked packages as for installed
  nginx      an nginx server block: tests/e2e/test_web_caller.py puts it before a door server
             and calls through it; nothing runs here

`zelquin` on the PATH is the unpacked package's once there is one, else build/zelquin of the
copy. The Debian packages the README's text installs must be the ones its blocks made."""

import glob
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from debian_build import SYSOP, ScratchRoot, copy_tree, dependencies  # noqa: E402
from harness import SOURCE_DIR, Failure, Pane, expect, wait_for  # noqa: E402

MARK = re.compile(r"^<!-- readme-test: (\S+) -->$")
KINDS = ("shell", "install", "installed", "door", "installed-door", "nginx")
# An absolute path of the installed system, not part of a longer path or a variable.
SYSTEM_PATH = re.compile(r"(?<![\w./$}-])/(usr|opt|bbs|run|etc)(?=/|\b)")


def readme_blocks(path):
    """(kind, line number, text) of every marked block."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    for i, line in enumerate(lines):
        mark = MARK.match(line.strip())
        if not mark:
            continue
        kind = mark.group(1)
        expect(kind in KINDS, "README line %d: unknown kind %r" % (i + 1, kind))
        expect(i + 1 < len(lines) and lines[i + 1].startswith("```"),
               "README line %d: the mark is not followed by a fenced block" % (i + 1))
        end = next((j for j in range(i + 2, len(lines)) if lines[j].startswith("```")), None)
        expect(end is not None, "README line %d: the block never ends" % (i + 2))
        blocks.append((kind, i + 3, "\n".join(lines[i + 2:end]) + "\n"))
    return blocks


class Readme:
    def __init__(self, work):
        self.work = work
        self.src = os.path.join(work, "src")
        self.root = os.path.join(work, "root")
        copy_tree(SOURCE_DIR, self.src)
        home = os.path.join(work, "home")
        os.makedirs(home)
        self.env = dict(os.environ, HOME=home, CMAKE_BUILD_PARALLEL_LEVEL="4",
                        DEB_BUILD_OPTIONS="parallel=4", TERM="xterm-256color")
        self.env["PATH"] = os.pathsep.join([os.path.join(self.root, "usr", "bin"),
                                            os.path.join(self.src, "build"), os.environ["PATH"]])

    def nginx(self, line, text):
        pass  # run by the web caller's end-to-end test

    def shell(self, line, text):
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=self.src,
                                env=self.env, capture_output=True, text=True, timeout=900)
        expect(result.returncode == 0, "README line %d: the block failed (%d):\n%s\n%s%s" % (
            line, result.returncode, text, result.stdout[-3000:], result.stderr[-3000:]))

    def packages(self, line):
        """The Debian packages the blocks before made, above the tree (no debugging ones)."""
        packages = [p for p in glob.glob(os.path.join(self.work, "*.deb"))
                    if "-dbgsym_" not in p]
        expect(packages, "README line %d: no block before made a Debian package" % line)
        return packages

    def install(self, line, text):
        """The block run as root and as a user with sudo, each in a fresh scratch system."""
        packages = self.packages(line)
        for user in ("root", SYSOP):
            root = ScratchRoot(os.path.join(self.work, "system-" + user), dependencies(packages))
            home = "/root" if user == "root" else "/home/" + SYSOP
            for package in packages:
                root.put(package, home + "/" + os.path.basename(package))
            root.run("mkdir -p %s/zelquin && chown -R %s: %s" % (home, user, home))
            try:
                root.run(text, user=None if user == "root" else user, cwd=home + "/zelquin")
            except Failure as failure:
                raise Failure("README line %d as %s: %s" % (line, user, failure))
            expect(root.run("zelquin --version").startswith("zelquin "),
                   "README line %d as %s: no zelquin installed" % (line, user))
            shutil.rmtree(root.path)
        self.installed(line, "\n".join(
            command for command in text.split("\n")
            if not re.match(r"\s*(\$?sudo\s+)?(apt|apt-get|dpkg)\s", command)))

    def on_installed(self, line, text):
        """text with its system paths in the scratch root of the unpacked packages."""
        if not os.path.isdir(self.root):
            packages = self.packages(line)
            for package in packages:
                subprocess.run(["dpkg", "-x", package, self.root], check=True)
            # The node folder the README's examples use, with a drop file of each type as
            # the BBS writes it: the installed samples'.
            node = os.path.join(self.root, "bbs", "node1")
            os.makedirs(node)
            share = os.path.join(self.root, "usr", "share", "zelquin")
            for drop_file in glob.glob(os.path.join(share, "*", "*")):
                shutil.copy(drop_file, node)
        text = SYSTEM_PATH.sub(lambda m: self.root + m.group(0), text)
        return re.sub(r"(\$|\b)sudo\s+", "", text)

    def installed(self, line, text):
        self.shell(line, self.on_installed(line, text))

    def installed_door(self, line, text):
        self.door(line, self.on_installed(line, text))

    def door(self, line, text):
        for command in text.split("\n"):
            command = re.sub(r"\s+#.*$", "", command).strip()
            if command:
                self.run_door(line, command)

    def run_door(self, line, command):
        pane = Pane(command, self.src, env=self.env)
        door = {"caller": None, "received": b"", "named": False, "pressed": False}

        def answer():
            """One look at the door: answers what it waits for; true once it has ended."""
            screen = pane.screen()
            if not door["named"] and "Please enter your name" in screen:
                pane.type("Ada Lovelace")
                pane.keys("Enter")
                door["named"] = True
            # A pty line's path is printed before the door starts, which waits for its caller.
            pty = re.search(r"COM\d: (/dev/pts/\d+)", screen)
            if door["caller"] is None and pty:
                door["caller"] = os.open(pty.group(1), os.O_RDWR | os.O_NOCTTY)
                tty.setraw(door["caller"])
            caller = door["caller"]
            if caller is not None and select.select([caller], [], [], 0)[0]:
                try:
                    door["received"] += os.read(caller, 4096)
                except OSError:
                    pass  # the door closed the line
            if not door["pressed"]:
                if caller is not None and b"Press any key" in door["received"]:
                    os.write(caller, b"x")
                    door["pressed"] = True
                elif caller is None and "Press any key to continue" in screen:
                    pane.keys("x")
                    door["pressed"] = True
            return pane.ended()

        try:
            # scripts/run-door builds first.
            wait_for(lambda: "README line %d: %s to end; its screen:\n%s" % (
                line, command, pane.screen()), answer, timeout=600)
            status = pane.exit_status()
            expect(door["pressed"], "README line %d: %s ended (status %d) before its key; its "
                   "screen:\n%s" % (line, command, status, pane.screen()))
            expect(status == 0, "README line %d: %s: status %d" % (line, command, status))
        finally:
            if door["caller"] is not None:
                os.close(door["caller"])
            pane.close()


def main():
    work = tempfile.mkdtemp(prefix="zq-readme-")
    try:
        blocks = readme_blocks(os.path.join(SOURCE_DIR, "README.md"))
        expect(blocks, "the README marks no block to run")
        readme = Readme(work)
        for kind, line, text in blocks:
            print("README line %d (%s)" % (line, kind), flush=True)
            getattr(readme, kind.replace("-", "_"))(line, text)
        # The packages the README tells a sysop to install are the ones its blocks made.
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            for package in sorted(set(re.findall(r"\.\./([\w.+~-]+\.deb)", f.read()))):
                expect(os.path.exists(os.path.join(work, package)),
                       "the README installs %s, which the build did not make" % package)
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok: every marked README block ran")
    return 0


if __name__ == "__main__":
    sys.exit(main())
