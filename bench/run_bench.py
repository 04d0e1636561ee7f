#!/usr/bin/env python3
"""Runs the benchmark programs of build/bench, each beside its peer in the same
run, and prints one table (also written as JSON). Ratios are ours / peer, each
taken within one round and the median over the rounds given, so a busy machine
weighs on both sides alike. Nothing here fails on a slow result."""
import argparse
import ctypes
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def run_json(cmd, env=None, cwd=None, timeout=900):
    """Runs a benchmark program; returns its JSON lines (empty on failure)."""
    try:
        out = subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True, errors="replace",
                             timeout=timeout)
    except subprocess.TimeoutExpired:
        print(f"bench: {cmd[0]} timed out", file=sys.stderr)
        return []
    if out.returncode != 0:
        print(f"bench: {' '.join(cmd)} failed:\n{out.stderr[-2000:]}", file=sys.stderr)
        return []
    rows = []
    decoder = json.JSONDecoder()
    for line in out.stdout.splitlines():
        # The programs' own log lines may share a line with the result.
        at = line.find('{"bench"')
        if at >= 0:
            try:
                rows.append(decoder.raw_decode(line[at:])[0])
            except json.JSONDecodeError:
                pass
    return rows


class XEventBytes(ctypes.Union):
    """Xlib's XButtonEvent inside an XEvent's room."""
    class Button(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                    ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                    ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                    ("state", ctypes.c_uint), ("button", ctypes.c_uint), ("same_screen", ctypes.c_int)]
    _fields_ = [("xbutton", Button), ("pad", ctypes.c_long * 24)]


class Clicker:
    """Left clicks sent to the top-level windows of one process on the X display
    (found by _NET_WM_PID), as a player's clicks past an opening. None of it
    when Xlib or the display is not there."""
    BUTTON_PRESS, BUTTON_RELEASE = 4, 5
    BUTTON_PRESS_MASK, BUTTON_RELEASE_MASK = 1 << 2, 1 << 3

    def __init__(self):
        self.x = self.dpy = None
        try:
            x = ctypes.CDLL("libX11.so.6")
        except OSError:
            return
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(XEventBytes)]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(None)
        if self.dpy:
            self.x = x
            self.root = x.XDefaultRootWindow(self.dpy)
            self.pid_atom = x.XInternAtom(self.dpy, b"_NET_WM_PID", False)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def windows_of(self, pid):
        x, found = self.x, []
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count)):
            return found
        for i in range(count.value):
            w = children[i]
            kind, fmt, items, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                             ctypes.c_void_p())
            if x.XGetWindowProperty(self.dpy, w, self.pid_atom, 0, 1, False, 6, ctypes.byref(kind), ctypes.byref(fmt),
                                    ctypes.byref(items), ctypes.byref(after), ctypes.byref(data)) == 0 and data:
                if fmt.value == 32 and items.value == 1 and ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] == pid:
                    found.append(w)
                x.XFree(data)
        if children:
            x.XFree(children)
        return found

    def click(self, pid, at=(4, 4)):
        """A press, a twentieth of a second, a release; False when the process has no window yet."""
        if not self.dpy:
            return False
        windows = self.windows_of(pid)
        steps = ((self.BUTTON_PRESS, self.BUTTON_PRESS_MASK), (self.BUTTON_RELEASE, self.BUTTON_RELEASE_MASK))
        for kind, mask in steps:
            for w in windows:
                e = XEventBytes()
                b = e.xbutton
                b.type, b.display, b.window, b.root, b.same_screen = kind, self.dpy, w, self.root, 1
                b.x, b.y, b.x_root, b.y_root, b.button = at[0], at[1], at[0], at[1], 1
                b.state = 0 if kind == self.BUTTON_PRESS else 1 << 8
                self.x.XSendEvent(self.dpy, w, True, mask, ctypes.byref(e))
            self.x.XFlush(self.dpy)
            if kind == self.BUTTON_PRESS:
                time.sleep(0.05)
        return bool(windows)


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


class Bench:
    def __init__(self, args):
        self.args = args
        args.build = os.path.abspath(args.build)
        self.dir = os.path.join(args.build, "bench")
        self.bin = os.path.join(args.build, "bin")
        self.rounds = 1 if args.quick else args.rounds
        self.lines = []  # table rows
        self.tmp = tempfile.mkdtemp(prefix="korvel-bench-")
        self.env = dict(os.environ, TMPDIR=self.tmp, LIBGL_ALWAYS_SOFTWARE="1",
                        SDL_AUDIODRIVER=os.environ.get("SDL_AUDIODRIVER", "dummy"))

    def exe(self, name):
        path = os.path.join(self.dir, name)
        return path if os.path.exists(path) else None

    def add(self, group, line, ours, peer_name, peer, ratio, target, unit="ms", note=""):
        self.lines.append(dict(group=group, line=line, ours=ours, peer_name=peer_name, peer=peer,
                               ratio=ratio, target=target, unit=unit, note=note))

    # (a) sprites through the manager and CSprite beside SDL_RenderGeometry:
    # the stock peer, and the peer at our settings (the allocator setting our
    # paths make on a software rasteriser, and linear texture filtering: the
    # same picture), each ratio within one round.
    def sprites(self):
        exe = self.exe("sprite_bench")
        if not exe or not os.environ.get("DISPLAY"):
            return
        equal_env = dict(self.env, MALLOC_MMAP_THRESHOLD_=str(32 << 20), MALLOC_TRIM_THRESHOLD_=str(128 << 20))
        runs = (("sdl", "sdl", [], self.env), ("manager", "manager", [], self.env),
                ("csprite", "csprite", [], self.env), ("sdl_equal", "sdl", ["--filter", "linear"], equal_env))
        for count in (2000, 10000):
            got = {name: [] for name, _, _, _ in runs}
            ratios = {(path, peer): [] for path in ("manager", "csprite") for peer in ("sdl", "sdl_equal")}
            for _ in range(self.rounds):
                this = {}
                for name, path, extra, env in runs:
                    cmd = [exe, "--path", path, "--count", str(count), "--frames", "150"] + extra
                    if self.args.quick:
                        cmd.append("--quick")
                    rows = run_json(cmd, env=env, cwd=self.dir)
                    if rows:
                        this[name] = rows[0]["median_ms"]
                        got[name].append(this[name])
                for path, peer in ratios:
                    if path in this and peer in this:
                        ratios[(path, peer)].append(this[path] / this[peer])
            for path, label in (("manager", "sprite manager"), ("csprite", "CSprite batch")):
                self.add("a", f"sprites {count}, {label}", med(got[path]), "SDL_RenderGeometry",
                         med(got["sdl"]), med(ratios[(path, "sdl")]), 0.8, "ms/frame")
            for path, label in (("manager", "sprite manager"), ("csprite", "CSprite batch")):
                self.add("a", f"sprites {count}, {label}, equal settings", med(got[path]),
                         "SDL_RenderGeometry, same allocator and filter", med(got["sdl_equal"]),
                         med(ratios[(path, "sdl_equal")]), None, "ms/frame")

    # (b) .x loading beside assimp.
    def xfile(self):
        exe = self.exe("xfile_bench")
        if not exe:
            return
        rows = []
        for _ in range(self.rounds):
            rows += run_json([exe] + (["--quick"] if self.args.quick else []), env=self.env)
        if rows:
            self.add("b", rows[0]["line"], med(r["ours_ms"] for r in rows), "assimp",
                     med(r["peer_ms"] for r in rows), med(r["ratio"] for r in rows), 0.5)

    # (c) the whole game frame by frame from every start position.
    def frames(self):
        for name, device, frames in (("frame_bench", "headless", 900), ("frame_bench_gl", "gl", 600)):
            exe = self.exe(name)
            if not exe or (device == "gl" and not os.environ.get("DISPLAY")):
                continue
            cmd = [exe, "--frames", str(frames)] + (["--quick"] if self.args.quick else [])
            env = dict(self.env)
            if device == "headless":
                env["SDL_VIDEODRIVER"] = "dummy"
            rows = run_json(cmd, env=env, cwd=self.dir, timeout=1800)
            if not rows:
                continue
            self.per_start = getattr(self, "per_start", []) + rows
            worst = max(rows, key=lambda r: r["max_ms"])
            target = 4.0 if device == "headless" else None
            self.add("c", f"whole game, {device}: median of start medians",
                     med(r["median_ms"] for r in rows), "", None, None, None, "ms/frame")
            self.add("c", f"whole game, {device}: worst p99", max(r["p99_ms"] for r in rows), "", None, None,
                     8.0 if device == "gl" else None, "ms/frame")
            # Where the max went: the game thread's own CPU in that frame and its wait for a CPU while
            # ready to run; the rest it was blocked, or held by the machine unseen.
            where = f"start {worst['start']} (code {worst['code']}), frame {worst['max_frame']}"
            if "wait_at_max_ms" in worst:
                where += (f": game thread on a CPU {worst['cpu_at_max_ms']:.2f}, "
                          f"waiting for one {max(worst['wait_at_max_ms'], 0.0):.2f}")
            self.add("c", f"whole game, {device}: max", worst["max_ms"], "", None, None, target, "ms/frame", where)

    # A program started under the probe: ms to its first present / first
    # window and the other marks the probe notes, then CPU over an idle
    # stretch and peak RSS. With idle_for None it stops at the first present.
    # The idle stretch starts idle_from s after the start; or, with idle_after
    # (a mark of the probe's), `settle` s after that mark, waited for at most
    # idle_from s (no stretch without it), with a click every 0.8 s until then
    # when asked (slower than a double click).
    def start_program(self, cmd, env, cwd, idle_from=5.0, idle_for=3.0, idle_after=None, settle=0.0, click=False):
        probe = self.exe("start_probe.so")
        out = os.path.join(self.tmp, "probe.txt")
        if os.path.exists(out):
            os.remove(out)
        env = dict(env, LD_PRELOAD=probe, KORVEL_BENCH_PROBE=out)
        # The display server is still tearing down what the last program
        # ended here left behind (its GL contexts among them) for some tens
        # of milliseconds, and answers no new connection meanwhile: a start
        # right after it would measure that wait.
        time.sleep(0.5)
        t0 = time.monotonic_ns()
        proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        marks = {}
        deadline = time.monotonic() + idle_from
        cpu = rss = None

        def marked(what):
            try:
                with open(out) as f:
                    return any(line.startswith(what + " ") for line in f)
            except OSError:
                return False
        clicker = Clicker() if click else None
        next_click = 0.0
        try:
            while time.monotonic() < deadline and proc.poll() is None:
                if idle_for is None and marked("present"):
                    break
                if idle_after and marked(idle_after):
                    break
                if clicker and time.monotonic() >= next_click and clicker.click(proc.pid):
                    next_click = time.monotonic() + 0.8
                time.sleep(0.02)
            reached = idle_after is None or marked(idle_after)
            if proc.poll() is None and idle_for is not None and reached:
                time.sleep(settle)
                def ticks():
                    # utime + stime of the process and its waited-for children
                    with open(f"/proc/{proc.pid}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    return sum(int(x) for x in fields[11:15])
                t_a, c_a = time.monotonic(), ticks()
                time.sleep(idle_for)
                t_b, c_b = time.monotonic(), ticks()
                hz = os.sysconf("SC_CLK_TCK")
                cpu = 100.0 * (c_b - c_a) / hz / (t_b - t_a)
                with open(f"/proc/{proc.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            rss = int(line.split()[1]) / 1024.0
        finally:
            if clicker:
                clicker.close()
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        if os.path.exists(out):
            with open(out) as f:
                for line in f:
                    what, ns = line.split()
                    marks[what] = (int(ns) - t0) / 1e6
        return marks, cpu, rss

    def private_env(self, extra=None):
        home = tempfile.mkdtemp(dir=self.tmp)
        # Mesa finds its shader cache under the home of the password database,
        # not $HOME: the cache folder is named, or every "fresh" home would
        # share the user's cache.
        env = dict(self.env, XDG_RUNTIME_DIR=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   HOME=home)
        env.pop("MESA_SHADER_CACHE_DIR", None)
        os.chmod(home, 0o700)
        env.update(extra or {})
        return env

    # The phases of a start, from the probe's marks: (label, from, to).
    PHASES = (("load", None, "loaded"), ("to video", "loaded", "video_start"),
              ("video", "video_start", "video_up"), ("to window", "video_up", "window_start"),
              ("window", "window_start", "window_made"), ("to context", "window_made", "context_start"),
              ("context", "context_start", "context_made"), ("to present", "context_made", "present"))

    @classmethod
    def timeline(cls, runs):
        """Median ms of each phase over the runs, as 'phase N' words."""
        words = []
        for label, a, b in cls.PHASES:
            spans = [m[b] - (m[a] if a else 0.0) for m in runs if b in m and (a is None or a in m)]
            if spans:
                words.append(f"{label} {statistics.median(spans):.0f}")
        return ", ".join(words)

    # (d) Korvel: exec to first presented frame, peak RSS, CPU on the idle
    # title. A first start runs in a fresh home (no shader cache yet); a later
    # start is the second run in the same home. The first start is clicked
    # past its logo and notice, as a player may; the title is there once its
    # music sounds (the first sound of the game: the bench's sound device is
    # SDL's silent one unless SDL_AUDIODRIVER names another), and the CPU is
    # taken once its fade-in and the logo's entry are over.
    def korvel(self):
        exe = self.args.korvel or os.path.join(self.bin, "Korvel")
        if not os.path.exists(exe) or not self.exe("start_probe.so") or not os.environ.get("DISPLAY"):
            return
        cwd = os.path.dirname(os.path.abspath(exe))
        settle, idle_for = (1.5, 1.0) if self.args.quick else (1.5, 3.0)
        first, later, cpus, rsss = [], [], [], []
        for _ in range(max(1, min(self.rounds, 5))):
            env = self.private_env()
            marks, cpu, rss = self.start_program([exe], env, cwd, idle_from=60.0, idle_for=idle_for,
                                                 idle_after="sound", settle=settle, click=True)
            first.append(marks)
            cpus.append(cpu)
            rsss.append(rss)
            marks, _, _ = self.start_program([exe], env, cwd, idle_from=5.0 if self.args.quick else 10.0,
                                             idle_for=None)
            later.append(marks)
        for runs, label in ((first, "first start"), (later, "later start")):
            self.add("d", f"Korvel exec to first presented frame, {label}", med(m.get("present") for m in runs),
                     "", None, None, 300, "ms", self.timeline(runs))
        titles = [m["sound"] for m in first if "sound" in m]
        self.add("d", f"Korvel CPU, idle title {settle:g}-{settle + idle_for:g} s after music",
                 med(cpus), "", None, None, 30, "% core",
                 (f"from the start of the title's music, {med(titles):.0f} ms after exec, opening clicked past"
                  if titles else
                  "the title's music never sounded: not measured") + f" ({len(titles)} of {len(first)} runs)")
        self.add("d", "Korvel peak RSS", med(rsss), "", None, None, None, "MB")

    # (e) the launcher's start to its window beside a bare QtWebEngine view.
    def launcher(self):
        exe = os.path.join(self.bin, "QV_Tavolan")
        peer = self.exe("bare_webview")
        if not (os.path.exists(exe) and peer and self.exe("start_probe.so") and os.environ.get("DISPLAY")):
            return
        extra = {"QT_QPA_PLATFORM": "xcb"}
        if os.getuid() == 0:
            extra["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        ours, theirs, ratios, rss_o, rss_p = [], [], [], [], []
        for _ in range(max(1, min(self.rounds, 5))):
            wait = 5.0 if self.args.quick else 6.0
            m1, _, r1 = self.start_program([exe], self.private_env(extra), self.bin, wait, 0.2)
            m2, _, r2 = self.start_program([peer], self.private_env(extra), self.dir, wait, 0.2)
            a, b = m1.get("map"), m2.get("map")
            ours.append(a)
            theirs.append(b)
            rss_o.append(r1)
            rss_p.append(r2)
            if a and b:
                ratios.append(a / b)
        self.add("e", "launcher start to its window", med(ours), "bare QWebEngineView", med(theirs), med(ratios),
                 None, "ms")
        ro, rp = med(rss_o), med(rss_p)
        self.add("e", "launcher peak RSS", ro, "bare QWebEngineView", rp, ro / rp if ro and rp else None, None,
                 "MB")

    def table(self):
        def f(v, digits=2):
            return "-" if v is None else f"{v:.{digits}f}"
        head = f"{'':2} {'benchmark':48} {'ours':>10} {'peer':>10} {'ratio':>7} {'target':>7}  unit / peer"
        out = [head, "-" * len(head)]
        for r in self.lines:
            tgt = "-" if r["target"] is None else (f"<={r['target']}" if r["ratio"] is not None or r["unit"] != "ms/frame" else f"<{r['target']}")
            extra = r["unit"] + (f", vs {r['peer_name']}" if r["peer_name"] else "") + (f"; {r['note']}" if r["note"] else "")
            out.append(f"{r['group']:2} {r['line']:48} {f(r['ours']):>10} {f(r['peer']):>10} "
                       f"{f(r['ratio']):>7} {tgt:>7}  {extra}")
        return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True)
    ap.add_argument("--out", default=None)
    ap.add_argument("--quick", action="store_true", help="one short round, to see that everything runs")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--only", default="abcde", help="which groups to run, e.g. 'ab'")
    ap.add_argument("--korvel", default=None, help="the Korvel program (d) starts (default: the build's)")
    args = ap.parse_args()
    b = Bench(args)
    steps = {"a": b.sprites, "b": b.xfile, "c": b.frames, "d": b.korvel, "e": b.launcher}
    try:
        for g in args.only:
            if g in steps:
                steps[g]()
    finally:
        shutil.rmtree(b.tmp, ignore_errors=True)
    text = b.table()
    print(text)
    out = args.out or os.path.join(b.dir, "bench.json")
    with open(out, "w") as f:
        json.dump({"date": time.strftime("%Y-%m-%d %H:%M:%S"), "quick": args.quick, "rounds": b.rounds,
                   "lines": b.lines, "per_start": getattr(b, "per_start", []),
                   "load": os.getloadavg()}, f, indent=1)
    print(f"(written to {out}; load average {os.getloadavg()[0]:.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
