#!/usr/bin/python3
"""A real pointer click on a wlroots compositor (sway), for tests without a mouse:

  wl_click.py X Y [WIDTH HEIGHT]     moves a virtual pointer to X,Y of a layout WIDTH x HEIGHT
                                     (1280 x 1024 by default) and clicks the left button there

The pointer is a device of the seat made through zwlr_virtual_pointer_manager_v1, so the window
under it gets an ordinary wl_pointer click, with the modifiers the seat's keyboard holds (held by
`wtype -M ctrl` for a CTRL-click). Speaks the Wayland wire protocol itself: Debian has no Python
binding for it. Exit 0 when the click was delivered to the compositor, 1 otherwise.
"""
import os
import socket
import struct
import sys
import time

BTN_LEFT = 0x110


class Wire:
    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id, self.buffer = 2, b""

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    @staticmethod
    def string(s):
        b = s.encode() + b"\0"
        return struct.pack("=I", len(b)) + b + b"\0" * (-len(b) % 4)

    def events(self):
        """Reads what has come, as (object, opcode, payload)."""
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack_from("=II", self.buffer)
                size = word >> 16
                if len(self.buffer) < size:
                    break
                yield obj, word & 0xFFFF, self.buffer[8:size]
                self.buffer = self.buffer[size:]
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the compositor closed the connection")
            self.buffer += chunk

    def roundtrip(self, on_event=None):
        callback = self.new_id()
        self.send(1, 0, struct.pack("=I", callback))  # wl_display.sync
        for obj, opcode, payload in self.events():
            if obj == callback:
                return
            if obj == 1 and opcode == 0:  # wl_display.error
                oid, code = struct.unpack_from("=II", payload)
                raise RuntimeError("protocol error %d on object %d" % (code, oid))
            if on_event:
                on_event(obj, opcode, payload)


def main():
    args = [int(a) for a in sys.argv[1:]]
    if len(args) not in (2, 4):
        sys.exit(__doc__)
    x, y = args[0], args[1]
    width, height = (args[2], args[3]) if len(args) == 4 else (1280, 1024)
    wire = Wire()
    registry = wire.new_id()
    wire.send(1, 1, struct.pack("=I", registry))  # wl_display.get_registry
    globals_ = {}

    def on_global(obj, opcode, payload):
        if obj == registry and opcode == 0:
            name, length = struct.unpack_from("=II", payload)
            interface = payload[8:8 + length - 1].decode()
            version = struct.unpack_from("=I", payload, 8 + length + (-length % 4))[0]
            globals_[interface] = (name, version)

    wire.roundtrip(on_global)
    wanted = "zwlr_virtual_pointer_manager_v1"
    if wanted not in globals_:
        print("wl_click.py: the compositor has no %s" % wanted, file=sys.stderr)
        return 1
    name, _ = globals_[wanted]
    manager = wire.new_id()
    wire.send(registry, 0, struct.pack("=I", name) + Wire.string(wanted) + struct.pack("=II", 1, manager))
    pointer = wire.new_id()
    wire.send(manager, 0, struct.pack("=II", 0, pointer))  # create_virtual_pointer(seat: default)
    wire.roundtrip()
    # The new device gives the seat a pointer: clients bind theirs only when told so.
    time.sleep(0.3)
    ms = lambda: int(time.monotonic() * 1000) & 0xFFFFFFFF
    wire.send(pointer, 1, struct.pack("=IIIII", ms(), x, y, width, height))  # motion_absolute
    wire.send(pointer, 4)  # frame
    wire.roundtrip()
    time.sleep(0.1)
    for state in (1, 0):
        wire.send(pointer, 2, struct.pack("=III", ms(), BTN_LEFT, state))  # button
        wire.send(pointer, 4)
        wire.roundtrip()
        time.sleep(0.05)
    wire.send(pointer, 8)  # destroy
    wire.roundtrip()
    return 0


if __name__ == "__main__":
    sys.exit(main())
