#!/usr/bin/env python3
"""Save-crash stress: kill -9 Popwarden at random moments while it saves large lists.

Runs on the X server of the caller (save_crash.sh starts Xvfb). The caption blacklist holds
--items entries; the browser stand-in opens blacklisted pop-ups all the time, so every kill
moves a detection count and the kill counters and the program saves the list and its settings
every two seconds. After each kill -9 every file of the data folder must be whole: each list
holds all its entries with every key, the settings hold every key, no count went backwards
(a file holds the old or the new content, never a mix), and no more than the one temp file
the last kill may have left lies beside them (the next start removes it).
"""

import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from program_copy import install_program, program_env  # noqa: E402

CAPTION = "You are our lucky visitor"
TEMP_NAME = re.compile(r"\.~[0-9a-f]{12}$")
LIST_FILES = ["BlackCaptions.ini", "BlackURLs.ini", "ExclCaptions.ini", "ExclURLs.ini"]
# Keys of the shipped settings file, which the first start copies; the program's first save
# adds the later sections, whose keys then all stay.
SHIPPED_KEYS = ["KillSound", "Use smart", "IE Check", "Server Port", "Launches", "Blacklists kills",
                "Use classic layout"]
SAVED_KEYS = ["List background", "Last poll count", "Proxy pass"]


def read_ini(path):
    with open(path, "rb") as f:
        data = f.read()
    if data and not data.endswith(b"\r\n"):
        raise ValueError("last line cut")
    values = {}
    for line in data.decode("latin-1").split("\r\n"):
        if "=" in line and not line.startswith("["):
            k, v = line.split("=", 1)
            values[k.strip()] = v.strip()
    return values


def check_list(path, expected_count):
    v = read_ini(path)
    count = int(v.get("Count", "-1"))
    if expected_count is not None and count != expected_count:
        raise ValueError("Count=%d, expected %d" % (count, expected_count))
    for i in range(count):
        for k in ("Caption", "Registred", "Detections", "Enabled", "Uploaded"):
            if "%s %d" % (k, i) not in v:
                raise ValueError("item %d has no %s" % (i, k))
    return count, sum(int(v["Detections %d" % i]) for i in range(count))


def make_program(build, root, items):
    program = install_program(build, os.path.join(root, "program"))
    data = os.path.join(program, "settings", os.environ.get("USER") or "root")
    os.makedirs(data, mode=0o700)
    lines = ["[Caption Blacklist]", "Count=%d" % items]
    for i in range(items):
        caption = "*%s*" % CAPTION if i == 0 else "*unwanted offer number %d of the stress list*" % i
        lines += ["Caption %d=%s" % (i, caption), "Registred %d=2005-01-01" % i, "Detections %d=0" % i,
                  "Enabled %d=1" % i, "Uploaded %d=0" % i]
    with open(os.path.join(data, "BlackCaptions.ini"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    return program, data


class PopUps:
    """The browser stand-in, opening a blacklisted pop-up every few tenths of a second."""

    def __init__(self, exe, log):
        self.p = subprocess.Popen([exe, "--control"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=log, text=True, bufsize=1)
        self.running = True
        threading.Thread(target=self._drain, daemon=True).start()
        threading.Thread(target=self._open, daemon=True).start()

    def _drain(self):
        for _ in self.p.stdout:
            pass

    def _open(self):
        n = 0
        while self.running:
            try:
                self.p.stdin.write('open id=s%d title="%s %d" url=http://lucky.example/%d w=300 h=200\n'
                                   % (n, CAPTION, n, n))
                self.p.stdin.flush()
            except (BrokenPipeError, ValueError):
                return
            n += 1
            time.sleep(0.3)

    def stop(self):
        self.running = False
        try:
            self.p.stdin.write("quit\n")
            self.p.stdin.flush()
            self.p.wait(timeout=10)
        except Exception:
            self.p.kill()
            self.p.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--kills", type=int, default=300)
    ap.add_argument("--items", type=int, default=20000)
    ap.add_argument("--min-life", type=float, default=1.0, help="seconds before the earliest kill")
    ap.add_argument("--max-life", type=float, default=5.0, help="seconds before the latest kill")
    ap.add_argument("--keep", action="store_true", help="keep the folder of the run")
    args = ap.parse_args()

    root = tempfile.mkdtemp(prefix="pw-save-crash-")
    program, data = make_program(args.build, root, args.items)
    env = program_env(root)
    log = open(os.path.join(root, "iexplore.log"), "w")
    popups = PopUps(os.path.join(program, "iexplore"), log)
    out = open(os.path.join(root, "popwarden.out"), "w")
    faults = []
    last_kills, last_detections, saves_seen, most_temps = 0, 0, 0, 0
    last_mtime = None
    try:
        for n in range(args.kills):
            p = subprocess.Popen([os.path.join(program, "popwarden"), "-minimize"], env=env, stdout=out,
                                 stderr=subprocess.STDOUT)
            time.sleep(random.uniform(args.min_life, args.max_life))
            p.send_signal(signal.SIGKILL)
            p.wait()
            try:
                temps = [f for f in os.listdir(data) if TEMP_NAME.search(f)]
                most_temps = max(most_temps, len(temps))
                if len(temps) > 1:
                    raise ValueError("%d temp files: %s" % (len(temps), temps))
                count, detections = check_list(os.path.join(data, "BlackCaptions.ini"), args.items)
                for name in LIST_FILES[1:]:
                    if os.path.exists(os.path.join(data, name)):
                        check_list(os.path.join(data, name), None)
                settings = read_ini(os.path.join(data, "popwarden.ini"))
                missing = [k for k in SHIPPED_KEYS if k not in settings]
                if any(k in settings for k in SAVED_KEYS):
                    missing += [k for k in SAVED_KEYS if k not in settings]
                if missing:
                    raise ValueError("settings without %s" % missing)
                kills = int(settings["Blacklists kills"])
                if kills < last_kills or detections < last_detections:
                    raise ValueError("counts went back: kills %d -> %d, detections %d -> %d"
                                     % (last_kills, kills, last_detections, detections))
                mtime = os.stat(os.path.join(data, "BlackCaptions.ini")).st_mtime_ns
                saves_seen += mtime != last_mtime
                last_mtime, last_kills, last_detections = mtime, kills, detections
            except Exception as e:  # noqa: BLE001 - every fault is reported with its kill
                faults.append("kill %d: %s" % (n + 1, e))
                print(faults[-1], flush=True)
            if (n + 1) % 25 == 0:
                print("%d kills, %d with a new list file, kill count %d, detections %d, most temp files %d"
                      % (n + 1, saves_seen, last_kills, last_detections, most_temps), flush=True)
    finally:
        popups.stop()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("kept", root)
    print("save-crash: %d kills, %d faults; list saved between %d of them; %d-item list; kill count %d"
          % (args.kills, len(faults), saves_seen, args.items, last_kills))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
