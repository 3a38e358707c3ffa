#!/usr/bin/env bash
# Starts or stops a private D-Bus session with a real Secret Service (gnome-keyring) for the tests.
#   secret-service.sh start DIR   a session bus listening on DIR/bus, and gnome-keyring's secrets
#                                 component on it with a fresh "login" keyring unlocked by a
#                                 password given on stdin; keyrings live below DIR/data
#   secret-service.sh stop DIR    stops both and removes DIR
# Nothing of the user's own session is touched: the daemons get their own runtime and data folders.
set -euo pipefail
action=$1
dir=$2

stop() {
  for name in keyring dbus; do
    if [ -f "$dir/$name.pid" ]; then
      pid=$(cat "$dir/$name.pid")
      [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$dir"
}

case "$action" in
  start)
    command -v gnome-keyring-daemon >/dev/null || { echo "gnome-keyring-daemon not found (package gnome-keyring)" >&2; exit 1; }
    [ -d "$dir" ] && stop
    mkdir -p "$dir/run" "$dir/data" "$dir/config"
    chmod 0700 "$dir" "$dir/run"
    dbus-daemon --session --address="unix:path=$dir/bus" --fork --print-pid >"$dir/dbus.pid" --nosyslog
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
    export XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" HOME="$dir"
    # --unlock reads the login keyring's password from stdin and creates the keyring when missing.
    out=$(printf 'popwarden-test' | gnome-keyring-daemon --unlock --components=secrets --daemonize 2>"$dir/keyring.log")
    : "$out"
    # The service is ready once it owns its name on the bus.
    for _ in $(seq 1 100); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets |
          sed -n 's/.*uint32 //p' >"$dir/keyring.pid"
        echo "$DBUS_SESSION_BUS_ADDRESS"
        exit 0
      fi
      sleep 0.1
    done
    echo "the Secret Service did not come up:" >&2
    cat "$dir/keyring.log" >&2
    stop
    exit 1
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
