#!/usr/bin/env bash
# The life of the installed program, as root: apt-get installs the package; an ordinary user
# starts it for the first time and, in the settings dialog the first start opens, chooses by
# keyboard to start it with the session; apt-get removes the package; and the session's
# autostart, at the next login, starts nothing of Popwarden's (the entry names a program that
# is gone). Skipped (exit 0, with a word) without root and apt-get, or where a Popwarden is
# installed already.
#   first_start_and_remove_test.sh PROGRAM_DEB WORK     (as root; WORK holds the test scripts)
#   first_start_and_remove_test.sh --user HOME WORK      (the user's part, under an X server)
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() { # seconds, command...
  local limit=$1; shift
  for _ in $(seq 1 $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}
window_shown() { # a top-level window of that name is on the screen (listed is not enough)
  local info
  info=$(xwininfo -name "$1" 2>/dev/null) || return 1
  grep -q 'Map State: IsViewable' <<<"$info"
}
window_active() { # ... and has the keyboard
  local info id active
  window_shown "$1" || return 1
  info=$(xwininfo -name "$1" 2>/dev/null) || return 1
  id=$(awk '/Window id:/ {print $4; exit}' <<<"$info")
  active=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | awk '{print $NF}')
  [ -n "$id" ] && [ -n "$active" ] && [ $((id)) -eq $((active)) ]
}

if [ "${1:-}" = "--user" ]; then
  home=$2
  work=$3
  # A session bus of its own, so that the accessibility bus can tell where the keys land.
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then exec dbus-run-session -- "$0" "$@"; fi
  export HOME="$home" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME
  export XDG_RUNTIME_DIR="$home/runtime"
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  # The picture outlives the test's folder.
  shot() { python3 "$work/xshot.py" png /tmp/popwarden-package-first-start.png || true; }
  key() { python3 "$work/xshot.py" key "$1"; sleep 0.3; }
  gone() { ! xwininfo -name "$1" >/dev/null 2>&1; }
  dbus-send --session --print-reply --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null ||
    fail "no accessibility bus (at-spi2-core)"
  popwarden >"$home/popwarden.out" 2>&1 &
  pid=$!
  focus() { python3 "$work/focused.py" "$pid" 2>/dev/null || true; }
  startup="Start Popwarden when windows launches"
  focused_on() { focus | cut -f1 | grep -qxF "$startup"; }
  ticked() { focus | grep -qxF "$startup"$'\t'checked; }
  anything_focused() { [ -n "$(focus)" ]; }
  # A key sent before the window is ready for it can be lost on a loaded machine: the step is
  # checked, and its key sent again when it did not happen.
  step() { # failure key check...
    local what=$1 k=$2
    shift 2
    for _ in 1 2 3; do
      key "$k"
      wait_for 5 "$@" && return 0
    done
    shot
    fail "$what (the picture: /tmp/popwarden-package-first-start.png)"
  }
  wait_for 30 window_active "Information" || { shot; fail "no welcome on the first start"; }
  sleep 0.5
  step "the welcome stayed" Return gone "Information"
  wait_for 20 window_active "Popwarden - [Settings]" || { shot; fail "the first start opened no settings"; }
  wait_for 20 anything_focused || { shot; fail "nothing in the settings has the keyboard (accessibility bus)"; }
  # The page tree has the keyboard: "General", then along the page to "Start Popwarden when
  # windows launches" (its tab stops are counted by where the keyboard is), tick it, and OK.
  key Down
  for _ in $(seq 1 25); do
    focused_on && break
    key Tab
  done
  focused_on || { shot; fail "no tab stop on '$startup' (the keyboard is on: $(focus | tr '\n\t' '; '))"; }
  step "'$startup' not ticked" space ticked
  shot
  key Return
  wait_for 10 bash -c "ls '$home'/.config/autostart/popwarden-*.desktop >/dev/null 2>&1" ||
    { shot; fail "no start-up entry after OK (the picture: /tmp/popwarden-package-first-start.png)"; }
  kill -TERM "$pid"
  wait "$pid" || true
  exit 0
fi

deb=$1
work=$2
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
  echo "skipped: installing needs root and apt-get"
  exit 0
fi
# One installing test at a time on this machine.
exec 9>/tmp/popwarden-package-install.lock
flock 9
if [ "$(dpkg-query -W -f='${Status}' popwarden 2>/dev/null || true)" = "install ok installed" ]; then
  echo "skipped: a Popwarden is installed here already"
  exit 0
fi
trap 'dpkg --purge popwarden >/dev/null 2>&1 || true' EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q --no-install-recommends "$deb" >"$work/apt-install.log" 2>&1 ||
  { cat "$work/apt-install.log"; fail "apt-get install"; }
[ -x /usr/lib/popwarden/popwarden ] || fail "not installed"

home="$work/login-home"
rm -f /tmp/popwarden-package-first-start.png
mkdir -p "$home"
id pwtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin pwtest
chown pwtest "$home"
runuser -u pwtest -- env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
  ${POPWARDEN_TABS_TO_STARTUP:+POPWARDEN_TABS_TO_STARTUP=$POPWARDEN_TABS_TO_STARTUP} \
  "$work/run-xvfb.sh" --wm openbox "$work/first_start_and_remove_test.sh" --user "$home" "$work"

entry=$(ls "$home"/.config/autostart/popwarden-*.desktop)
echo "-- $entry"
cat "$entry"
grep -qx 'Name=Popwarden' "$entry" || fail "the entry's name"
grep -qx 'TryExec=/usr/lib/popwarden/popwarden' "$entry" || fail "the entry names no program to try"

# What a login starts: the session's autostart as systemd generates it from the user's entries.
autostart() { # output folder
  rm -rf "$1"
  mkdir -p "$1"
  XDG_CONFIG_HOME="$home/.config" XDG_CONFIG_DIRS=/nonexistent SYSTEMD_LOG_LEVEL=debug \
    "${generator}" "$1" "$1" "$1" >"$1.log" 2>&1 || true
  [ -n "$(find "$1" -name 'app-popwarden*')" ]
}
generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
if [ -x "$generator" ]; then
  autostart "$work/login-installed" || { cat "$work/login-installed.log"; fail "installed: the login would not start it"; }
fi

apt-get remove -y -q popwarden >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log"; fail "apt-get remove"; }
[ ! -e /usr/lib/popwarden/popwarden ] || fail "still there after remove"
if [ -x "$generator" ]; then
  if autostart "$work/login-removed"; then
    cat "$work/login-removed.log"
    fail "removed: the next login would start a program that is gone"
  fi
  grep -q 'TryExec' "$work/login-removed.log" || { cat "$work/login-removed.log"; fail "skipped for another reason"; }
else
  # Without the generator: the rule it follows, by hand.
  [ ! -x "$(sed -n 's/^TryExec=//p' "$entry")" ] || fail "the entry's program is still there"
fi
echo "installed, first start chose the session start, removed: the next login starts nothing of it"
