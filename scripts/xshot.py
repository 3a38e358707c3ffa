#!/usr/bin/env python3
"""Small X helpers for the demo and the screenshot script, with nothing but Xlib and XTest.

  xshot.py png OUT [X Y W H]   saves the screen (or that part of it) as a PNG
  xshot.py key KEYSYM[+KEYSYM]  presses and releases a key in the focused window (e.g. F7,
                               Control_L+s: held in order, let go in reverse)
  xshot.py click X Y [BUTTON]   moves the pointer there and clicks (button 1 unless given; 3 is
                               the right button)
"""
import ctypes
import struct
import sys
import time
import zlib

x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]


class XImage(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("width", "height", "xoffset", "format")] + [("data", ctypes.c_void_p)] + \
        [(n, ctypes.c_int) for n in ("byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad", "depth",
                                     "bytes_per_line", "bits_per_pixel")]


x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]


def display():
    d = x.XOpenDisplay(None)
    if not d:
        sys.exit("xshot: no display")
    return d


def png(out, box):
    d = display()
    sw, sh = x.XDisplayWidth(d, 0), x.XDisplayHeight(d, 0)
    left, top, w, h = box if box else (0, 0, sw, sh)
    left, top = max(0, left), max(0, top)
    w, h = min(w, sw - left), min(h, sh - top)
    img = x.XGetImage(d, x.XDefaultRootWindow(d), left, top, w, h, 0xFFFFFFFF, 2).contents
    if img.bits_per_pixel != 32:
        sys.exit("xshot: unexpected screen depth %d" % img.bits_per_pixel)
    raw = ctypes.string_at(img.data, img.bytes_per_line * h)
    rows = bytearray()
    for y in range(h):
        r = raw[y * img.bytes_per_line: y * img.bytes_per_line + w * 4]
        rgb = bytearray(w * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = r[2::4], r[1::4], r[0::4]
        rows += b"\0" + rgb

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(data)


def key(name):
    xt = ctypes.cdll.LoadLibrary("libXtst.so.6")
    d = display()
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    codes = []
    for part in name.split("+"):
        code = x.XKeysymToKeycode(d, x.XStringToKeysym(part.encode()))
        if not code:
            sys.exit("xshot: no key " + part)
        codes.append(code)
    for code in codes:
        xt.XTestFakeKeyEvent(d, code, 1, 0)
    for code in reversed(codes):
        xt.XTestFakeKeyEvent(d, code, 0, 0)
    x.XFlush(d)


def click(px, py, button=1):
    xt = ctypes.cdll.LoadLibrary("libXtst.so.6")
    d = display()
    xt.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xt.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xt.XTestFakeMotionEvent(d, -1, px, py, 0)
    x.XFlush(d)
    time.sleep(0.05)
    xt.XTestFakeButtonEvent(d, button, 1, 0)
    x.XFlush(d)
    time.sleep(0.05)
    xt.XTestFakeButtonEvent(d, button, 0, 0)
    x.XFlush(d)
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XSync(d, 0)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "png":
        png(sys.argv[2], [int(v) for v in sys.argv[3:7]] if len(sys.argv) >= 7 else None)
    elif len(sys.argv) == 3 and sys.argv[1] == "key":
        key(sys.argv[2])
    elif len(sys.argv) in (4, 5) and sys.argv[1] == "click":
        click(*[int(v) for v in sys.argv[2:]])
    else:
        sys.exit(__doc__)
