"""bench/run ratios: each figure of the door beside a native anchor doing the same job, from one
run, for two builds of the door ("today", an older build given with --today, and "after",
this build) and the anchors of this build (bench/anchors, the cell-write floor and libvterm
in ansi_throughput). The programs under test run pinned to their own cores (taskset), the
callers and this script to another; every figure is a median of its runs, the builds' runs
taken in turn so that the machine's other work falls on both alike.

  bench/run ratios --today OLD_BUILD [--before-libsystemd BUILD] [--build DIR]
                   [--cpus DOOR_CPUS:CALLER_CPU] [--short] [--no-build] [FIGURE...]

--cpus defaults to the last three CPUs this process may use (two for the programs).

FIGURE (default all) is any of start, server, memory, echo, display, ansi, idle.
"""
import asyncio
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time


class Ratios:
    def __init__(self, run, bench, builds, anchors, cpus, short, before_libsystemd=None):
        self.run = run  # the bench/run module: nodes, doors, callers
        self.bench = bench  # its Bench: the data folder, the display's reader
        self.builds = builds  # {"today": dir, "after": dir}
        self.anchors = anchors  # this build's bench directory
        self.door_cpus, self.caller_cpu = cpus
        self.short = short
        self.before_libsystemd = before_libsystemd
        self.rows = []
        os.sched_setaffinity(0, {int(self.caller_cpu)})
        self.pin = ["taskset", "-c", self.door_cpus]

    def zelquin(self, build):
        return os.path.join(build, "zelquin")

    def bench_program(self, build, name):
        return os.path.join(build, "bench", name)

    def anchor(self, name):
        return os.path.join(self.anchors, "anchor_" + name)

    def row(self, figure, today, after, anchor, ratio, goal):
        self.rows.append((figure, today, after, anchor, ratio, goal))
        print("  %s: today %s, after %s, anchor %s, %s" % (figure, today, after, anchor, ratio),
              flush=True)

    # ---- programs on a port, started by this script ----------------------------------------

    def start_native(self, argv):
        """An anchor, pinned (taskset execs it: the process is the anchor's)."""
        return subprocess.Popen(self.pin + argv, stderr=subprocess.DEVNULL)

    def start_times(self, runs, nodes):
        """Start to the caller's first byte over tcp: the door (DOOR.SYS caller, the daily
        message, its node folder in nodes) and accept_write."""
        r = self.run
        quiet, r.NODES = r.NODES, nodes
        try:
            directory = r.node_dir([os.path.join(r.SOURCE, "samples", "ZELQUIN.DAT")])
        finally:
            r.NODES = quiet
        times = {k: [] for k in ("today", "after", "anchor")}
        for _ in range(runs):
            for kind in times:
                port = r.free_port()
                started = time.perf_counter()
                if kind == "anchor":
                    process = self.start_native([self.anchor("accept_write"), str(port)])
                    door = None
                else:
                    door = r.Door(self.zelquin(self.builds[kind]), directory, port=port,
                                  wrap=self.pin)
                try:
                    caller = r.connect(port)
                    caller.recv(1)
                    times[kind].append(time.perf_counter() - started)
                    r.read_until(caller, b"continue")
                    caller.sendall(b"\r")
                    if door:
                        door.wait()
                    else:
                        process.wait(10)
                    caller.close()
                finally:
                    if door:
                        door.close()
        return {k: statistics.median(v) * 1e3 for k, v in times.items()}

    def start(self):
        """In a folder of the nodes' own, and in /tmp as crowded as a shared machine's is (the
        door upper-cases the node path of its configuration, and the DOS path lookup reads a
        folder whose entry it cannot find under the exact, upper- or lower-case name)."""
        runs = 5 if self.short else 21
        crowded = tempfile.mkdtemp(prefix="zelquin-nodes-")
        try:
            for nodes, where in ((self.run.NODES, "nodes in a folder of their own"),
                                 (crowded, "nodes in /tmp, %d entries" % len(os.listdir("/tmp")))):
                ms = self.start_times(runs, nodes)
                self.row("start → caller's first byte over tcp (median of %d; %s)"
                         % (runs, where),
                         "%.2f ms" % ms["today"], "%.2f ms" % ms["after"],
                         "native accept + write %.2f ms" % ms["anchor"],
                         "%.1f× (today %.1f×)" % (ms["after"] / ms["anchor"],
                                                  ms["today"] / ms["anchor"]), "≤ 2×")
        finally:
            shutil.rmtree(crowded, ignore_errors=True)

    # ---- the door server under systemd-socket-activate --accept ------------------------------

    def server_rate(self, argv, cwd, calls, concurrent):
        """Calls a second and CPU a call of a socket-activated server: `concurrent` callers at
        once, each reading to the prompt, pressing a key and reading to the hang-up."""
        r = self.run
        port = r.free_port()
        server = subprocess.Popen(self.pin + ["systemd-socket-activate", "--accept",
                                              "--listen=127.0.0.1:%d" % port] + argv,
                                  cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            r.connect(port).close()  # listening (that call's program ends on its hang-up)
            time.sleep(0.2)

            async def caller(left):
                while left[0] > 0:
                    left[0] -= 1
                    reader, writer = await asyncio.open_connection("127.0.0.1", port)
                    await reader.readuntil(b"continue...")
                    writer.write(b"x")
                    await reader.read()  # to the hang-up
                    writer.close()

            async def all_callers():
                left = [calls]
                await asyncio.gather(*(caller(left) for _ in range(concurrent)))

            before = self.children_cpu(server.pid)
            started = time.perf_counter()
            asyncio.run(all_callers())
            wall = time.perf_counter() - started
            time.sleep(0.3)  # the last doors end and are waited for
            cpu = self.children_cpu(server.pid) - before
        finally:
            server.terminate()
            server.wait()
        return calls / wall, cpu / calls * 1e3

    @staticmethod
    def children_cpu(pid):
        """CPU seconds of the children a process has waited for, and its own."""
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        utime, stime, cutime, cstime = (int(fields[i]) for i in (11, 12, 13, 14))
        return (utime + stime + cutime + cstime) / os.sysconf("SC_CLK_TCK")

    def server(self):
        calls = 400 if self.short else 4000
        concurrent = 20 if self.short else 200
        cwd = tempfile.mkdtemp(prefix="server-", dir=self.run.NODES)
        shutil.copy(os.path.join(self.run.SOURCE, "systemd", "guest.cfg"), cwd)
        os.mkdir(os.path.join(cwd, "guest"))
        shutil.copy(os.path.join(self.run.SOURCE, "systemd", "guest", "DORINFO1.DEF"),
                    os.path.join(cwd, "guest"))
        shutil.copy(os.path.join(self.run.SOURCE, "samples", "ZELQUIN.DAT"), cwd)
        results = {k: [] for k in ("today", "after", "anchor")}
        for _ in range(1 if self.short else 3):
            for kind in results:
                argv = [self.anchor("accept_write"), "-"] if kind == "anchor" else [
                    self.zelquin(self.builds[kind]), "--console=none",
                    "--com1=telnet-server:systemd", "guest.cfg"]
                results[kind].append(self.server_rate(argv, cwd, calls, concurrent))
        rate = {k: statistics.median(x[0] for x in v) for k, v in results.items()}
        cpu = {k: statistics.median(x[1] for x in v) for k, v in results.items()}
        self.row("door server under systemd-socket-activate --accept, %d concurrent callers"
                 % concurrent,
                 "%.0f calls/s, %.2f ms CPU a call" % (rate["today"], cpu["today"]),
                 "%.0f calls/s, %.2f ms CPU a call" % (rate["after"], cpu["after"]),
                 "native greeting + key %.0f calls/s, %.2f ms" % (rate["anchor"], cpu["anchor"]),
                 "%.2f× (today %.2f×)" % (rate["after"] / rate["anchor"],
                                          rate["today"] / rate["anchor"]), "≥ 0.8×")

    # ---- memory of a waiting door ---------------------------------------------------------

    def memory(self):
        r = self.run
        count = 5 if self.short else 20
        directory = r.node_dir([os.path.join(r.SOURCE, "samples", "ZELQUIN.DAT")])
        builds = dict(self.builds)
        if self.before_libsystemd:
            builds["anchor"] = self.before_libsystemd
        sizes = {}
        for kind, build in builds.items():
            doors, callers = [], []
            try:
                for _ in range(count):
                    doors.append(r.Door(self.zelquin(build), directory, wrap=self.pin))
                for d in doors:
                    callers.append(r.connect(d.port))
                for c in callers:
                    r.read_until(c, b"continue")
                time.sleep(0.3)
                found = [r.memory_kb(d.pid) for d in doors]
                for c in callers:
                    c.sendall(b"\r")
                for d in doors:
                    d.wait()
            finally:
                for d in doors:
                    d.close()
            sizes[kind] = (statistics.median(s["Rss"] for s in found) / 1024,
                           statistics.median(s["Pss"] for s in found) / 1024)

        def text(kind):
            return "RSS %.2f MB, PSS %.2f MB" % sizes[kind] if kind in sizes else "not built"

        self.row("memory of one waiting door (%d waiting, median)" % count, text("today"),
                 text("after"), "before libsystemd: " + text("anchor"),
                 "RSS %+.2f MB, PSS %+.2f MB against it" % (
                     sizes["after"][0] - sizes["anchor"][0], sizes["after"][1] - sizes["anchor"][1])
                 if "anchor" in sizes else "", "≤ before libsystemd")

    # ---- key to echo ----------------------------------------------------------------------

    def echo_times(self, caller, keys, line_every):
        """Median milliseconds from a key to its echo; an Enter every line_every keys (0:
        never) ends a line of door_gets."""
        r = self.run
        times = []
        r.read_until(caller, b"READY\n\r")
        for i in range(keys):
            if line_every and i % line_every == line_every - 1:
                caller.sendall(b"\r")
                r.read_until(caller, b"\n\r")
            key = bytes([ord("a") + i % 16])
            started = time.perf_counter()
            caller.sendall(key)
            r.read_until(caller, key)
            times.append(time.perf_counter() - started)
            time.sleep(0.003)  # the door idles between keys, as it does between a caller's
        return statistics.median(times) * 1e3

    def echo(self):
        r = self.run
        keys = 100 if self.short else 1000
        ms = {}
        for kind in ("today", "after"):
            door = r.Door(self.bench_program(self.builds[kind], "echo_latency"), r.node_dir(),
                          wrap=self.pin)
            try:
                caller = r.connect(door.port)
                ms[kind] = self.echo_times(caller, keys, 40)
                caller.sendall(b"\rq\r")
                door.wait()
            finally:
                door.close()
        port = r.free_port()
        process = self.start_native([self.anchor("echo_server"), str(port)])
        try:
            caller = r.connect(port)
            ms["anchor"] = self.echo_times(caller, keys, 0)
            caller.close()
            process.wait(10)
        finally:
            if process.poll() is None:
                process.kill()
        self.row("key → echo (median of %d)" % keys, "%.3f ms" % ms["today"],
                 "%.3f ms" % ms["after"], "native echo server %.3f ms" % ms["anchor"],
                 "%.1f× (today %.1f×)" % (ms["after"] / ms["anchor"], ms["today"] / ms["anchor"]),
                 "≤ 2×")

    # ---- the paged display to a telnet caller ---------------------------------------------

    def instructions_a_byte(self, program, size):
        """Instructions a byte of a file of about size bytes, the whole program under
        callgrind."""
        r = self.run
        art = r.ansi_art(os.path.join(self.bench.data, "art-%d.ans" % size), size)
        out = os.path.join(self.bench.data, "callgrind-ratios.out")
        return self.displayed(program, art, ["valgrind", "--tool=callgrind",
                                                   "--callgrind-out-file=" + out],
                              out) / os.path.getsize(art)

    def displayed(self, program, art, wrap, callgrind_out=None):
        """Seconds for the file at a reader (or, with callgrind_out, the program's instructions):
        program is a door (display_file) or the anchor file_sender."""
        r = self.run
        if program == "anchor":
            port = r.free_port()
            process = subprocess.Popen(self.pin + wrap + [self.anchor("file_sender"), str(port),
                                                          art], stderr=subprocess.DEVNULL)
            try:
                caller = r.connect(port, 60.0)
                data = r.read_until(caller, b"START\n\r").split(b"START\n\r", 1)[1]
                started = time.perf_counter()
                while b"\rDONE\n" not in data[-64:]:
                    chunk = caller.recv(1 << 20)
                    if not chunk:
                        break
                    data = data[-64:] + chunk
                elapsed = time.perf_counter() - started
                process.wait(60)
            finally:
                if process.poll() is None:
                    process.kill()
        else:
            elapsed = self.bench.show_file(program, art, "none", runs=1,
                                                wrap=self.pin + wrap)[0]
        if callgrind_out:
            with open(callgrind_out) as f:
                return next(int(line.split()[1]) for line in f if line.startswith("summary:"))
        return elapsed

    def display(self):
        r = self.run
        size = (1 if self.short else 4) << 20
        art = r.ansi_art(os.path.join(self.bench.data, "art-%d.ans" % size), size)
        mb = os.path.getsize(art) / 1e6
        programs = {"today": self.bench_program(self.builds["today"], "display_file"),
                    "after": self.bench_program(self.builds["after"], "display_file"),
                    "anchor": "anchor"}
        times = {k: [] for k in programs}
        for _ in range(1 if self.short else 5):
            for kind, program in programs.items():
                times[kind].append(self.displayed(program, art, []))
        rate = {k: mb / statistics.median(v) for k, v in times.items()}
        self.row("paged display of %d MiB ANSI to a telnet caller, no console (median)"
                 % (size >> 20), "%.1f MB/s" % rate["today"], "%.1f MB/s" % rate["after"],
                 "plain C sender to the same reader %.0f MB/s" % rate["anchor"],
                 "%.2f× (today %.2f×)" % (rate["after"] / rate["anchor"],
                                          rate["today"] / rate["anchor"]), "")
        if not shutil.which("valgrind"):
            return
        small = (64 if self.short else 256) << 10
        ir = {k: self.instructions_a_byte(p, small) for k, p in programs.items()}
        self.row("paged display to a telnet caller (callgrind, %d KiB, whole program)"
                 % (small >> 10), "%.0f instructions a byte" % ir["today"],
                 "%.0f instructions a byte" % ir["after"],
                 "plain C sender %.0f a byte (floor of a load or store a register access: "
                 "~25–30)" % ir["anchor"], "%.1f× the sender" % (ir["after"] / ir["anchor"]),
                 "≤ 150")

    # ---- the local ANSI terminal ----------------------------------------------------------

    def ansi(self):
        rates = {}
        for kind in ("today", "after"):
            program = self.bench_program(self.builds[kind], "ansi_throughput")
            if not os.path.exists(program):
                self.row("local ANSI terminal, 4 MiB of art", "", "", "", "",
                         "not built (needs libbenchmark, libvterm)")
                return
            out = subprocess.run(self.pin + [program, "--benchmark_format=json",
                                             "--benchmark_repetitions=%d"
                                             % (1 if self.short else 5),
                                             "--benchmark_min_time=%s" % (
                                                 "0.05" if self.short else "0.5")],
                                 capture_output=True, text=True, check=True).stdout
            for b in json.loads(out)["benchmarks"]:
                if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                    continue
                name = b["run_name"] if "run_name" in b else b["name"]
                rates.setdefault((kind, name.split("/")[0]), []).append(b["bytes_per_second"])
        mb = {k: statistics.median(v) / 1e6 for k, v in rates.items()}
        ir = {}
        if shutil.which("valgrind"):
            # Each counted in the function that takes the art's bytes (the older build's
            # terminal takes them one call a byte).
            for kind, name, function in (
                    ("today", "BM_LocalTerminal", "ansi_local_putc*"),
                    ("after", "BM_LocalTerminal", "ansi_local_write*"),
                    ("after", "BM_CellWriteFloor", "*cell_write_floor*"),
                    ("after", "BM_Libvterm", "vterm_input_write")):
                ir[(kind, name)] = self.benchmark_instructions(kind, name, function)

        def text(kind, name):
            figure = "%.0f MB/s" % mb[(kind, name)]
            if (kind, name) in ir:
                figure += ", %.1f instructions a byte" % ir[(kind, name)]
            return figure

        floor = ("after", "BM_CellWriteFloor")
        self.row("local ANSI terminal, 4 MiB of art (CPU time, median)",
                 text("today", "BM_LocalTerminal"), text("after", "BM_LocalTerminal"),
                 "cell-write floor %s; libvterm %s" % (text(*floor), text("after", "BM_Libvterm")),
                 "%.2f of the floor (today %.2f)" % (mb[("after", "BM_LocalTerminal")] / mb[floor],
                                                    mb[("today", "BM_LocalTerminal")] / mb[floor]),
                 "≥ 0.5 of the floor")

    def benchmark_instructions(self, kind, name, function):
        """Instructions a byte of one benchmark's pass over the art, counted by callgrind in
        `function` and what it calls (not in the art's making)."""
        program = self.bench_program(self.builds[kind], "ansi_throughput")
        out = os.path.join(self.bench.data, "callgrind-ansi.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                              "--collect-atstart=no", "--toggle-collect=" + function, program,
                              "--benchmark_filter=^%s$" % name, "--benchmark_min_time=0",
                              "--benchmark_format=json"], capture_output=True, text=True,
                             check=True)
        passes = json.loads(run.stdout)["benchmarks"][0]["iterations"]
        with open(out) as f:
            total = next(int(line.split()[1]) for line in f if line.startswith("totals:"))
        return total / passes / self.art_bytes()

    def art_bytes(self):
        """The benchmark art's size (the same art in both builds), as this build reports it."""
        out = subprocess.run([self.bench_program(self.builds["after"], "ansi_throughput"),
                              "--benchmark_filter=^BM_CellWriteFloor$", "--benchmark_min_time=0",
                              "--benchmark_format=json"], capture_output=True, text=True,
                             check=True).stdout
        return json.loads(out)["benchmarks"][0]["art_bytes"]

    # ---- idle at the key wait -------------------------------------------------------------

    def idle(self):
        r = self.run
        seconds = 3.0 if self.short else 30.0
        processes = {}
        callers = {}
        doors = []
        try:
            for kind in ("today", "after"):
                door = r.Door(self.bench_program(self.builds[kind], "echo_latency"), r.node_dir(),
                              wrap=self.pin)
                doors.append(door)
                processes[kind] = door.pid
                callers[kind] = r.connect(door.port)
            port = r.free_port()
            anchor = self.start_native([self.anchor("poll_loop"), str(port)])
            callers["anchor"] = r.connect(port)
            processes["anchor"] = anchor.pid
            for caller in callers.values():
                r.read_until(caller, b"READY")
            time.sleep(0.5)
            before = {k: r.cpu_ns(p) for k, p in processes.items()}
            started = time.monotonic()
            time.sleep(seconds)
            wall = time.monotonic() - started
            share = {k: (r.cpu_ns(p) - before[k]) / 1e9 / wall * 100 for k, p in processes.items()}
            for kind, caller in callers.items():
                caller.sendall(b"q\r" if kind != "anchor" else b"q")
            for d in doors:
                d.wait()
            anchor.wait(10)
        finally:
            for d in doors:
                d.close()
        self.row("idle at the key wait (%g s)" % seconds, "%.4f %% of a core" % share["today"],
                 "%.4f %% of a core" % share["after"],
                 "native poll(55 ms) loop %.4f %%" % share["anchor"],
                 "%.2f× (today %.2f×)" % (share["after"] / share["anchor"],
                                          share["today"] / share["anchor"]), "keep")

    def table(self):
        head = ("figure", "today", "after", "anchor", "ratio after", "goal")
        lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        for row in self.rows:
            lines.append("| " + " | ".join(row) + " |")
        return "\n".join(lines)


def main(run, bench, args):
    if not args.today:
        raise SystemExit("bench/run ratios needs --today OLD_BUILD (a build of the older main)")
    if args.cpus:
        door_cpus, caller_cpu = args.cpus.split(":")
    else:
        # The last three CPUs this process may use: two for the programs, one for the callers.
        cpus = sorted(os.sched_getaffinity(0))
        door_cpus = ",".join(str(c) for c in (cpus[-3:-1] if len(cpus) >= 3 else cpus))
        caller_cpu = str(cpus[-1])
    for build in () if args.no_build else (args.build, args.today):
        subprocess.run(["cmake", "--build", build, "--target", "zelquin", "echo_latency",
                        "display_file", "ansi_throughput"], check=True, stdout=subprocess.DEVNULL)
    if not args.no_build:
        subprocess.run(["cmake", "--build", args.build, "--target", "anchor_accept_write",
                        "anchor_echo_server", "anchor_poll_loop", "anchor_file_sender"],
                       check=True, stdout=subprocess.DEVNULL)
    builds = {"today": os.path.abspath(args.today), "after": os.path.abspath(args.build)}
    ratios = Ratios(run, bench, builds,
                    os.path.join(os.path.abspath(args.build), "bench"), (door_cpus, caller_cpu),
                    args.short, args.before_libsystemd and os.path.abspath(args.before_libsystemd))
    for figure in args.figures[1:] or ("start", "server", "memory", "echo", "display", "ansi",
                                       "idle"):
        getattr(ratios, figure)()
    print(ratios.table())
