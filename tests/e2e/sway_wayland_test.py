#!/usr/bin/python3
"""The real program as a native Wayland client under a headless sway, with no X server at all:
it starts on the "wayland" platform (chosen by WAYLAND_DISPLAY alone), shows its main window
and warns about no key watcher, and `popwarden --boss-key` hides it and brings it back. Started
again with a panel's tray host on a session bus (tests/support/status_notifier_watcher.py), its
tray icon registers there as a StatusNotifierItem. Started once more where its bus cannot be set
up, with no tray: the notice that says so is a window sway shows (a notice made a tool tip went
off screen as a pop-up of the main window).

Usage: sway_wayland_test.py PROGRAM_DIR PROGRAM_FILES [--screenshot OUT.png]
Exit 0 when every check passed, 1 when one failed, 77 when sway, grim or Qt's Wayland plugin is
missing or sway cannot start here. Run as root, sway runs as "nobody" (it refuses root).
"""
import glob
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
failures = []


def check(ok, what):
    print(("ok     " if ok else "FAILED ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait_until(fn, seconds=15.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if fn():
            return True
        time.sleep(0.1)
    return bool(fn())


class Lines:
    """A child's output line by line, each waited for at most `seconds`: "" when none comes in time
    (the check fails, nothing hangs)."""

    def __init__(self, pipe):
        self.pipe, self.buffer = pipe, b""

    def next(self, seconds=15.0):
        end = time.monotonic() + seconds
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.pipe], [], [], left)[0]:
                return ""
            chunk = os.read(self.pipe.fileno(), 4096)
            if not chunk:
                return ""
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace") + "\n"


def state(path):
    out = {}
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                fields = line.rstrip("\n").split("|")
                if fields[0] in ("TICK", "BOSS", "AWAY"):
                    out[fields[0]] = int(fields[1])
    except OSError:
        pass
    return out


def views(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)


def main():
    args = sys.argv[1:]
    shot = None
    if "--screenshot" in args:
        i = args.index("--screenshot")
        shot = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    program_dir, program_files = args
    for tool in ("sway", "swaymsg", "grim"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed")
            return SKIP
    if not glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"):
        print("skipped: Qt's Wayland plugin (qt6-wayland) is not installed")
        return SKIP

    root = tempfile.mkdtemp(prefix="pw-sway-")
    run = os.path.join(root, "run")
    os.mkdir(run, 0o700)
    sway = program = None
    try:
        as_root = os.getuid() == 0
        if as_root:
            os.chmod(root, 0o755)
            os.chown(run, 65534, 65534)
        with open(os.path.join(root, "sway.config"), "w") as f:
            f.write("output HEADLESS-1 resolution 1024x768\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "POPWARDEN_PLATFORM",
                                                                 "DBUS_SESSION_BUS_ADDRESS", "SWAYSOCK")}
        env.update(XDG_RUNTIME_DIR=run, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        sway_env = dict(env, HOME=run)
        command = ["sway", "-c", os.path.join(root, "sway.config")]
        if as_root:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        sway_log = open(os.path.join(root, "sway.log"), "w")
        sway = subprocess.Popen(command, env=sway_env, stdout=sway_log, stderr=subprocess.STDOUT)
        if not wait_until(lambda: glob.glob(os.path.join(run, "wayland-*[0-9]")) and
                          glob.glob(os.path.join(run, "sway-ipc.*.sock")), 10) or sway.poll() is not None:
            with open(os.path.join(root, "sway.log")) as f:
                print(f.read())
            print("skipped: sway did not start here")
            return SKIP
        socket = os.path.basename(sorted(glob.glob(os.path.join(run, "wayland-*[0-9]")))[0])
        swaysock = glob.glob(os.path.join(run, "sway-ipc.*.sock"))[0]

        folder = os.path.join(root, "program")
        shutil.copytree(program_files, folder)
        shutil.copy2(os.path.join(program_dir, "popwarden"), folder)
        ini = os.path.join(folder, "popwarden.ini")
        with open(ini, encoding="latin-1") as f:
            text = f.read()
        for before, after in (("Show tips on startup=1", "Show tips on startup=0"), ("Launches=0", "Launches=5"),
                              ("Use smart=1", "Use smart=0")):
            text = text.replace(before, after, 1)
        with open(ini, "w", encoding="latin-1") as f:
            f.write(text)
        for d in ("config", "data", "cache"):
            os.mkdir(os.path.join(root, d))
        penv = dict(env, WAYLAND_DISPLAY=socket, QT_QPA_PLATFORM="wayland",
                    XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_DATA_HOME=os.path.join(root, "data"),
                    XDG_CACHE_HOME=os.path.join(root, "cache"),
                    POPWARDEN_TEST_STATE=os.path.join(root, "state"), POPWARDEN_TEST_LOG=os.path.join(root, "log"))
        for k in ("WLR_BACKENDS", "WLR_RENDERER", "WLR_LIBINPUT_NO_DEVICES"):
            penv.pop(k)
        out = open(os.path.join(root, "popwarden.out"), "w")
        program = subprocess.Popen([os.path.join(folder, "popwarden")], env=penv, stdout=out, stderr=subprocess.STDOUT)
        state_file = os.path.join(root, "state")

        def main_window():
            tree = subprocess.run(["swaymsg", "-s", swaysock, "-t", "get_tree"], capture_output=True, text=True)
            if tree.returncode != 0:
                return None
            for v in views(json.loads(tree.stdout)):
                if v.get("name") == "Hbw Popwarden!" and v.get("type") in ("con", "floating_con"):
                    return v
            return None

        def shown():
            v = main_window()
            return bool(v and v.get("visible"))

        def log():
            try:
                with open(os.path.join(root, "log"), encoding="utf-8", errors="replace") as f:
                    return f.read()
            except OSError:
                return ""

        check(wait_until(lambda: state(state_file).get("TICK", 0) >= 1, 30), "the program ticks on Wayland")
        check(wait_until(shown), "its main window is shown by sway")
        v = main_window()
        if v:
            check(v.get("shell") == "xdg_shell", "as a native Wayland window (shell %s)" % v.get("shell"))
        if shot:
            time.sleep(1)  # the first frames are drawn
            check(subprocess.run(["grim", shot], env=dict(env, WAYLAND_DISPLAY=socket)).returncode == 0,
                  "grim took a picture")
        check("key hook module" not in log(), "no warning about a key watcher that cannot work here")

        for boss in (1, 0):
            said = subprocess.run([os.path.join(folder, "popwarden"), "--boss-key"], env=penv, capture_output=True,
                                  text=True)
            check(said.returncode == 0 and said.stderr == "", "--boss-key handed over (%s)" % said.stderr.strip())
            check(wait_until(lambda: state(state_file).get("BOSS") == boss), "boss mode %d" % boss)
            check(wait_until(lambda: shown() == (boss == 0)), "main window %s" % ("hidden" if boss else "back"))

        program.send_signal(signal.SIGTERM)
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            pass
        check(program.returncode is not None, "the program ends on SIGTERM")
        with open(os.path.join(root, "popwarden.out"), encoding="utf-8", errors="replace") as f:
            said = f.read()
        check("Sanitizer" not in said and "runtime error:" not in said, "no sanitizer reports")

        # A panel with a tray on a session bus of its own: the icon goes there.
        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             capture_output=True, text=True)
        bus_lines = bus.stdout.split()
        if bus.returncode == 0 and len(bus_lines) == 2:
            bus_pid = int(bus_lines[1])
            try:
                tenv = dict(penv, DBUS_SESSION_BUS_ADDRESS=bus_lines[0])
                here = os.path.dirname(os.path.abspath(__file__))
                watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(here, "..", "support",
                                                                              "status_notifier_watcher.py")],
                                           env=tenv, stdout=subprocess.PIPE)
                lines = Lines(watcher.stdout)
                try:
                    said = lines.next()
                    check(said == "ready\n", "a tray host runs (%r)" % said)
                    program = subprocess.Popen([os.path.join(folder, "popwarden")], env=tenv, stdout=out,
                                               stderr=subprocess.STDOUT)
                    check(lines.next().startswith("item "), "the tray icon registers with it")
                    program.send_signal(signal.SIGTERM)
                    program.wait(10)
                finally:
                    watcher.terminate()
                    watcher.wait()
            finally:
                os.kill(bus_pid, signal.SIGTERM)
        else:
            check(False, "a session bus for the tray host starts")

        blocked = os.path.join(root, "blocked")
        os.mkdir(blocked, 0o700)
        open(os.path.join(blocked, "popwarden"), "w").close()
        benv = dict(penv, XDG_RUNTIME_DIR=blocked, WAYLAND_DISPLAY=os.path.join(run, socket))
        benv.pop("DBUS_SESSION_BUS_ADDRESS", None)
        program = subprocess.Popen([os.path.join(folder, "popwarden")], env=benv, stdout=out, stderr=subprocess.STDOUT)

        def notice_shown():
            tree = subprocess.run(["swaymsg", "-s", swaysock, "-t", "get_tree"], capture_output=True, text=True)
            if tree.returncode != 0:
                return False
            return any(v.get("pid") == program.pid and v.get("name") != "Hbw Popwarden!" and v.get("visible")
                       for v in views(json.loads(tree.stdout)))

        check(wait_until(notice_shown, 20), "the notice about the bus is a window sway shows")
        program.send_signal(signal.SIGTERM)
        program.wait(10)
        if failures:
            print(said)
            print(log())
    finally:
        for p in (program, sway):
            if p and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
