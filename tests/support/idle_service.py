#!/usr/bin/python3
"""Plays a desktop's idle services on the session bus (DBUS_SESSION_BUS_ADDRESS) for tests.

Usage: idle_service.py NAME=FILE...
NAME is org.gnome.Mutter.IdleMonitor (GNOME) or org.freedesktop.ScreenSaver (KDE and others).
Each call reads FILE: a number is the idle time in milliseconds to answer, "error" answers a
D-Bus error (as GNOME's ScreenSaver does for the idle time), "hang" never answers. Prints
"ready" once every name is owned; ends on SIGTERM.
"""
import signal
import sys

from gi.repository import Gio, GLib

SERVICES = {
    "org.gnome.Mutter.IdleMonitor": ("/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
                                     "GetIdletime", "t"),
    "org.freedesktop.ScreenSaver": ("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                    "GetSessionIdleTime", "u"),
}

hung = []  # invocations never answered stay referenced


def main():
    wanted = dict(arg.split("=", 1) for arg in sys.argv[1:])
    if not wanted or any(name not in SERVICES for name in wanted):
        sys.exit(__doc__)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    pending = set(wanted)

    for name, file in wanted.items():
        path, interface, method, signature = SERVICES[name]
        xml = (f'<node><interface name="{interface}"><method name="{method}">'
               f'<arg type="{signature}" direction="out"/></method></interface></node>')
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]

        def call(connection, sender, obj, iface, member, params, invocation, file=file, signature=signature):
            with open(file) as f:
                what = f.read().strip()
            if what == "hang":
                hung.append(invocation)
            elif what == "error":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "not supported")
            else:
                invocation.return_value(GLib.Variant(f"({signature})", (int(what),)))

        bus.register_object(path, info, call, None, None)

        def acquired(connection, owned):
            pending.discard(owned)
            if not pending:
                print("ready", flush=True)

        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
