#!/usr/bin/env python3
"""Kill latency and idle cost of Popwarden beside devilspie2, on the X server of the caller
(kill_latency_vs_devilspie2.sh starts one with openbox and runs this under it).

Every trial opens a window with a blacklisted caption through the browser stand-in and times
from the stand-in's "opened" (its window is mapped) to its "closed" (the killer closed it),
with the given number of other browser windows open. Then both programs sit idle beside 20
windows while the CPU time of the program and of the X server is counted, and the memory
(RSS / PSS) of the program is read: Popwarden once with its main window open and once in the
tray (started with -minimize beside a tray host), as it normally runs, and once minimised on a
desktop without a tray. The title-churn case times what another program's window costs each
killer when it changes its title 10 times a second among the other windows (a terminal showing
a build's progress).
"""

import argparse
import ctypes
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_copy import install_program, program_env  # noqa: E402

CAPTION = "You are our lucky visitor"  # on the shipped caption blacklist
DEVILSPIE_SCRIPT = """-- closes what Popwarden's shipped caption blacklist closes
local name = get_window_name() or ""
if string.find(name, "%s", 1, true) then close_window() end
""" % CAPTION


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kb(pid):
    rss = pss = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


class StandIn:
    def __init__(self, exe, log):
        self.p = subprocess.Popen([exe, "--control"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=log, text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def expect(self, start, timeout=20.0):
        """The first event line starting with `start` and the time it was read."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("iexplore ended")
            if line.startswith(start):
                return line.strip(), time.monotonic()
        raise RuntimeError("iexplore did not say " + start)

    def quit(self):
        try:
            self.send("quit")
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()
            self.p.wait()


def start_popwarden(build, root, args=()):
    program = install_program(build, os.path.join(root, "program"))
    env = program_env(root)
    out = open(os.path.join(root, "popwarden.out"), "w")
    p = subprocess.Popen([os.path.join(program, "popwarden"), *args], env=env, stdout=out, stderr=subprocess.STDOUT)
    time.sleep(4)  # start-up and the first ticks
    if p.poll() is not None:
        raise RuntimeError("popwarden did not start")
    return p


def start_tray():
    """A tray host, once it owns the tray selection; None when there is no trayer."""
    if not shutil.which("trayer"):
        return None
    p = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "28",
                          "--SetDockType", "true", "--expand", "false"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(None)
    selection = x.XInternAtom(dpy, b"_NET_SYSTEM_TRAY_S0", 0)
    deadline = time.monotonic() + 10
    while not x.XGetSelectionOwner(dpy, selection) and time.monotonic() < deadline:
        time.sleep(0.05)
    owned = x.XGetSelectionOwner(dpy, selection) != 0
    x.XCloseDisplay(dpy)
    if not owned:
        stop(p)
        return None
    return p


def start_devilspie2(root):
    folder = os.path.join(root, "devilspie2")
    os.makedirs(folder)
    with open(os.path.join(folder, "close.lua"), "w") as f:
        f.write(DEVILSPIE_SCRIPT)
    p = subprocess.Popen(["devilspie2", "--folder", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    return p


def stop(p):
    p.terminate()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


class Churner:
    """A window of another program (no browser's) that changes its title `rate` times a second."""

    def __init__(self):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(None)
        self.w = x.XCreateSimpleWindow(self.dpy, x.XDefaultRootWindow(self.dpy), 500, 400, 300, 200, 0, 0, 0)
        x.XStoreName(self.dpy, self.w, b"build: starting")
        x.XMapWindow(self.dpy, self.w)
        x.XSync(self.dpy, 0)

    def churn(self, seconds, rate=10):
        changes = 0
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            changes += 1
            self.x.XStoreName(self.dpy, self.w, b"build: step %d of 100000 - user@host: ~/src" % changes)
            self.x.XFlush(self.dpy)
            time.sleep(max(0.0, start + changes / rate - time.monotonic()))
        self.x.XSync(self.dpy, 0)
        return changes

    def close(self):
        self.x.XCloseDisplay(self.dpy)


def trials(browser, count, tag):
    latencies = []
    for i in range(count):
        time.sleep(random.uniform(0.15, 0.6))  # not in step with anyone's timer
        wid = "%s%d" % (tag, i)
        browser.send('open id=%s title="%s" url=http://lucky.example/%d x=%d y=%d w=400 h=300'
                     % (wid, CAPTION, i, 20 + i % 10 * 20, 20 + i % 7 * 20))
        _, opened = browser.expect("opened " + wid)
        _, closed = browser.expect("closed " + wid, timeout=10)
        latencies.append((closed - opened) * 1000)
    return latencies


def load():
    """The machine's load average over the last minute: a shared machine spoils a run."""
    return "load %.2f" % os.getloadavg()[0]


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def measure_idle(p, xserver_pid, seconds):
    """CPU of the program and of the X server over `seconds`, and the program's memory."""
    time.sleep(2)
    c0, x0 = cpu_seconds(p.pid), cpu_seconds(xserver_pid)
    time.sleep(seconds)
    c1, x1 = cpu_seconds(p.pid), cpu_seconds(xserver_pid)
    return c1 - c0, x1 - x0, memory_kb(p.pid)


def open_others(browser, opened, count):
    while opened < count:
        browser.send("open id=o%d title=\"Other window %d\" url=http://other.example/%d x=%d y=%d w=300 h=200"
                     % (opened, opened, opened, opened % 30 * 20, opened % 25 * 20))
        browser.expect("opened o%d" % opened)
        opened += 1
    while opened > count:
        opened -= 1
        browser.send("close o%d" % opened)
        browser.expect("closed o%d" % opened)
    return opened


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--trials", type=int, default=30)
    ap.add_argument("--others", default="20,100,300")
    ap.add_argument("--idle", type=float, default=120)
    ap.add_argument("--churn", type=float, default=30)
    ap.add_argument("--cases", default="kill,churn,idle")
    ap.add_argument("--xserver-pid", type=int, required=True)
    args = ap.parse_args()
    cases = set(args.cases.split(","))

    root = tempfile.mkdtemp(prefix="pw-bench-")
    log = open(os.path.join(root, "iexplore.log"), "w")
    browser = StandIn(os.path.join(args.build, "bin", "iexplore"), log)
    killers = {"popwarden": lambda d: start_popwarden(args.build, d), "devilspie2": start_devilspie2}
    runs = 0

    def folder(name):
        nonlocal runs
        runs += 1
        return os.path.join(root, "%s-%d" % (name, runs))

    try:
        opened = 0
        if "kill" in cases:
            for others in [int(n) for n in args.others.split(",")]:
                opened = open_others(browser, opened, others)
                for name, start in killers.items():
                    p = start(folder(name))
                    try:
                        lat = trials(browser, args.trials, "%s%d_" % (name[0], others))
                    finally:
                        stop(p)
                    print("%-10s %3d other windows: kill latency p50 %6.1f ms  p95 %6.1f ms  (%s)"
                          % (name, others, statistics.median(lat), pct(lat, 95), load()), flush=True)

        if "churn" in cases:
            # Another program's window among 300 changes its title 10 times a second.
            opened = open_others(browser, opened, 300)
            churner = Churner()
            try:
                for name, start in [("none", None), *killers.items()]:
                    p = start(folder(name)) if start else None
                    try:
                        time.sleep(2)
                        c0 = cpu_seconds(p.pid) if p else 0
                        x0 = cpu_seconds(args.xserver_pid)
                        changes = churner.churn(args.churn)
                        time.sleep(0.5)
                        c1 = cpu_seconds(p.pid) if p else 0
                        x1 = cpu_seconds(args.xserver_pid)
                    finally:
                        if p:
                            stop(p)
                    print("%-10s title churn, 300 windows, %d changes in %.0f s: CPU program %.2f s (%.2f ms per "
                          "change) + X server %.2f s  (%s)" % (name, changes, args.churn, c1 - c0,
                                                               (c1 - c0) * 1000 / changes, x1 - x0, load()),
                          flush=True)
            finally:
                churner.close()

        if "idle" in cases:
            tray = start_tray()
            if tray is None:
                print("no tray host (trayer): Popwarden in the tray is not measured", file=sys.stderr)
            for others in (20, 300):
                opened = open_others(browser, opened, others)
                idle = [("popwarden", killers["popwarden"])]
                if tray is not None:
                    idle.append(("popwarden (tray)", lambda d: start_popwarden(args.build, d, ["-minimize"])))
                idle.append(("devilspie2", start_devilspie2))
                for name, start in idle:
                    p = start(folder(name))
                    try:
                        cpu, xcpu, (rss, pss) = measure_idle(p, args.xserver_pid, args.idle)
                    finally:
                        stop(p)
                    print("%-17s idle %.0f s, %d windows: CPU program %.2f s + X server %.2f s = %.2f s; RSS %.1f "
                          "MB, PSS %.1f MB  (%s)" % (name, args.idle, others, cpu, xcpu, cpu + xcpu, rss / 1024,
                                                     pss / 1024, load()), flush=True)
            if tray is not None:
                stop(tray)
            # Minimised on a desktop without a tray: the main window is on the task bar only.
            opened = open_others(browser, opened, 20)
            p = start_popwarden(args.build, folder("popwarden-min"), ["-minimize"])
            try:
                cpu, xcpu, (rss, pss) = measure_idle(p, args.xserver_pid, args.idle)
            finally:
                stop(p)
            print("%-17s idle %.0f s, 20 windows: CPU program %.2f s + X server %.2f s = %.2f s  (%s)"
                  % ("popwarden (min.)", args.idle, cpu, xcpu, cpu + xcpu, load()), flush=True)
    finally:
        browser.quit()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
