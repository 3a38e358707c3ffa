#!/usr/bin/env bash
# Runs a command under a fresh Xvfb on a free display, optionally with a window manager.
#   run-xvfb.sh [--wm openbox] [--screen 1024x768x24] command [args...]
# The command's exit status is the script's; the server and the manager are stopped after it.
set -euo pipefail

wm=""
screen="1024x768x24"
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) wm="$2"; shift 2 ;;
    --screen) screen="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--wm openbox] [--screen WxHxD] command [args...]" >&2; exit 2; }

tmp=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# -displayfd: the server picks a free display and writes its number to the descriptor.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 400); do
  [ -s "$tmp/display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then cat "$tmp/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; fi
  sleep 0.05
done
[ -s "$tmp/display" ] || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"

if [ -n "$wm" ]; then
  case "$wm" in
    openbox)
      # --startup runs once openbox manages windows; its announcement on the root window comes
      # earlier, and a window mapped in between would never be managed.
      XDG_CONFIG_HOME="$tmp" openbox --sm-disable --startup "touch $tmp/wm-ready" >"$tmp/wm.log" 2>&1 &
      wm_pid=$!
      ;;
    *) echo "unknown window manager: $wm" >&2; exit 2 ;;
  esac
  for _ in $(seq 1 1200); do
    [ -e "$tmp/wm-ready" ] && break
    if ! kill -0 "$wm_pid" 2>/dev/null; then cat "$tmp/wm.log" >&2; echo "$wm did not start" >&2; exit 1; fi
    sleep 0.05
  done
  [ -e "$tmp/wm-ready" ] || { cat "$tmp/wm.log" >&2; echo "$wm did not get ready" >&2; exit 1; }
  export POPWARDEN_TEST_WM="$wm"
fi

status=0
"$@" || status=$?
exit $status
