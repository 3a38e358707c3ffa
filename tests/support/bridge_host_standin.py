#!/usr/bin/env python3
"""A stand-in for the native messaging host popwarden-bridge, for trying the extension alone.

Started by the browser as the host would be: relays native messages between the extension
(stdin/stdout) and the program's stream "PopwardenBridge" in $XDG_RUNTIME_DIR/popwarden, says
{"type":"status","program":...} as the host does, and tries again every 2 s. With
PW_BRIDGE_LOG set it appends every message, "> " from the extension, "< " to it.
No limits are checked here: the real host does that.
"""
import json
import os
import select
import socket
import struct
import sys
import time

STREAM = "stream%3apopwardenbridge"


def log(direction, data):
    path = os.environ.get("PW_BRIDGE_LOG")
    if path:
        with open(path, "ab") as f:
            f.write(direction.encode() + b" " + data + b"\n")


def frame(data):
    return struct.pack("=I", len(data)) + data


def to_browser(obj):
    data = json.dumps(obj).encode()
    log("<", data)
    sys.stdout.buffer.write(frame(data))
    sys.stdout.buffer.flush()


def connect():
    folder = os.environ.get("XDG_RUNTIME_DIR")
    folder = os.path.join(folder, "popwarden") if folder else "/tmp/popwarden-%d" % os.getuid()
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(os.path.join(folder, STREAM))
        return s
    except OSError:
        s.close()
        return None


def main():
    stdin = sys.stdin.buffer.raw
    program = None
    told = None
    next_try = 0.0
    from_browser = b""
    from_program = b""
    while True:
        if program is None and time.monotonic() >= next_try:
            program = connect()
            next_try = time.monotonic() + 2
            if (program is not None) != told:
                told = program is not None
                to_browser({"type": "status", "program": told})
        fds = [stdin] + ([program] if program else [])
        ready, _, _ = select.select(fds, [], [], 0.5)
        if stdin in ready:
            chunk = stdin.read(65536)
            if not chunk:
                return
            from_browser += chunk
            while len(from_browser) >= 4:
                (n,) = struct.unpack("=I", from_browser[:4])
                if len(from_browser) < 4 + n:
                    break
                data = from_browser[4:4 + n]
                from_browser = from_browser[4 + n:]
                log(">", data)
                if program:
                    try:
                        program.sendall(frame(data))
                    except OSError:
                        program.close()
                        program = None
        if program and program in ready:
            chunk = program.recv(65536)
            if not chunk:
                program.close()
                program = None
                from_program = b""
                told = False
                to_browser({"type": "status", "program": False})
                continue
            from_program += chunk
            while len(from_program) >= 4:
                (n,) = struct.unpack("=I", from_program[:4])
                if len(from_program) < 4 + n:
                    break
                data = from_program[4:4 + n]
                from_program = from_program[4 + n:]
                log("<", data)
                sys.stdout.buffer.write(frame(data))
                sys.stdout.buffer.flush()


if __name__ == "__main__":
    main()
