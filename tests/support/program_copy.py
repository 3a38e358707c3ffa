"""A copy of the built program as a user installs it, for the scripts that start it on a real X
server (the benchmarks, the stress runs): the program, the browser stand-in, the key hook
module and the shipped files, with the start-up tips off and the first launches behind it; and
an environment of its own (runtime, configuration and data folders in the run's folder, no
session bus of the caller's)."""

import os
import shutil

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def install_program(build, program):
    """Copies the program into the folder `program` (made here) and returns it."""
    os.makedirs(program)
    for f in ("popwarden", "iexplore", "PW_KeyHook.so"):
        shutil.copy2(os.path.join(build, "bin", f), program)
    source = os.path.join(REPO, "resources", "program")
    for f in os.listdir(source):
        path = os.path.join(source, f)
        if os.path.isfile(path):
            shutil.copy2(path, program)
    ini = os.path.join(program, "popwarden.ini")
    with open(ini, "rb") as f:
        text = f.read()
    for a, b in ((b"Show tips on startup=1", b"Show tips on startup=0"), (b"Launches=0", b"Launches=5")):
        text = text.replace(a, b)
    with open(ini, "wb") as f:
        f.write(text)
    return program


def program_env(root):
    """The environment to start the copy in on the caller's X server; its folders go in `root`."""
    env = dict(os.environ, POPWARDEN_PLATFORM="x11", QT_QPA_PLATFORM="xcb")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    for name, d in (("XDG_RUNTIME_DIR", "run"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "xdg-data")):
        env[name] = os.path.join(root, d)
        os.makedirs(env[name], mode=0o700)
    return env
