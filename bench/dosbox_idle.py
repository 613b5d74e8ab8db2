"""The alternative a sysop has for a DOS door: a PC emulator (Debian's dosbox) running a DOS
program that waits for a key by polling the BIOS keyboard status, as DOS doors do. Measures
what it costs while it waits and how long it takes to start, headless (SDL's dummy video and
audio drivers). bench/run emulator prints the figures.

The DOS program is eleven instructions, written here as bytes (a .COM file loads at 100h):

    100 B4 3C      mov ah,3Ch      ; create the file UP, so the bench sees the program run
    102 31 C9      xor cx,cx
    104 BA 15 01   mov dx,115h     ; "UP",0
    107 CD 21      int 21h
    109 89 C3      mov bx,ax
    10B B4 3E      mov ah,3Eh      ; close it
    10D CD 21      int 21h
    10F B4 01      mov ah,01h      ; keystroke waiting?
    111 CD 16      int 16h
    113 EB FA      jmp 10Fh        ; ask again, for ever
    115 "UP",0
"""
import os
import shutil
import statistics
import subprocess
import tempfile
import time

KEYPOLL = bytes([0xB4, 0x3C, 0x31, 0xC9, 0xBA, 0x15, 0x01, 0xCD, 0x21, 0x89, 0xC3, 0xB4, 0x3E,
                 0xCD, 0x21, 0xB4, 0x01, 0xCD, 0x16, 0xEB, 0xFA]) + b"UP\x00"

CONFIG = """[sdl]
fullscreen=false
output=surface
[cpu]
core=auto
cycles=%(cycles)s
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
[autoexec]
mount c %(dir)s
c:
KEYPOLL.COM
"""


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def start(cycles):
    """Starts dosbox on KEYPOLL.COM; returns the process, its directory and the seconds until
    the program ran (its file appeared)."""
    directory = tempfile.mkdtemp(prefix="zelquin-dosbox-")
    with open(os.path.join(directory, "KEYPOLL.COM"), "wb") as f:
        f.write(KEYPOLL)
    conf = os.path.join(directory, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(CONFIG % {"cycles": cycles, "dir": directory})
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    started = time.perf_counter()
    process = subprocess.Popen(["dosbox", "-conf", conf], env=env, cwd=directory,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    marker = os.path.join(directory, "UP")
    deadline = started + 30
    while not os.path.exists(marker):
        if time.perf_counter() > deadline or process.poll() is not None:
            process.kill()
            raise SystemExit("dosbox did not run KEYPOLL.COM")
        time.sleep(0.0005)
    return process, directory, time.perf_counter() - started


def stop(process, directory):
    process.kill()
    process.wait()
    shutil.rmtree(directory, ignore_errors=True)


def measure(seconds, runs):
    if not shutil.which("dosbox"):
        return [("dosbox", "", "not installed (apt-get install dosbox)")]
    rows = []
    times = []
    for _ in range(runs):
        process, directory, took = start("auto")
        times.append(took)
        stop(process, directory)
    rows.append(("dosbox: start to the DOS program running", "",
                 "%.0f ms median (min %.0f, %d runs)" % (statistics.median(times) * 1e3,
                                                        min(times) * 1e3, runs)))
    for cycles in ("auto", "max"):
        process, directory, _ = start(cycles)
        try:
            time.sleep(1.0)
            before = cpu_ns(process.pid)
            began = time.monotonic()
            time.sleep(seconds)
            share = (cpu_ns(process.pid) - before) / 1e9 / (time.monotonic() - began) * 100
            memory = rss_mb(process.pid)
        finally:
            stop(process, directory)
        rows.append(("dosbox idle on an INT 16h key poll, cycles=%s" % cycles, "",
                     "%.1f%% of one CPU, RSS %.0f MB" % (share, memory)))
    return rows
