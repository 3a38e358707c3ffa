#!/usr/bin/env bash
# The X server goes away under the running program (session ended without a session manager,
# server restarted): the program ends, and what it held is on disk.
#   display_lost_test.sh PROGRAM_DIR SHIPPED_FILES
set -euo pipefail
program_dir=$1
shipped=$2

root=$(mktemp -d)
xvfb_pid=""
pw_pid=""
cleanup() {
  [ -n "$pw_pid" ] && kill -9 "$pw_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$root/out" ] && cat "$root/out" >&2; exit 1; }

mkdir -p "$root/program" "$root/run" "$root/config" "$root/data"
chmod 700 "$root/run"
cp "$program_dir/popwarden" "$root/program/"
cp -r "$shipped"/. "$root/program/"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$root/display" 2>"$root/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 400); do [ -s "$root/display" ] && break; sleep 0.05; done
[ -s "$root/display" ] || fail "Xvfb gave no display number"

DISPLAY=":$(head -n1 "$root/display")" XDG_RUNTIME_DIR="$root/run" XDG_CONFIG_HOME="$root/config" \
  XDG_DATA_HOME="$root/data" POPWARDEN_PLATFORM=x11 QT_QPA_PLATFORM=xcb POPWARDEN_TEST_STATE="$root/state" \
  "$root/program/popwarden" >"$root/out" 2>&1 &
pw_pid=$!

# Up: the first start has copied the default files, created the lists and run its first scan
# (the lists appear while the main window is still being made, before it watches the display).
for _ in $(seq 1 1200); do
  ls "$root"/program/settings/*/BlackCaptions.ini >/dev/null 2>&1 && [ -s "$root/state" ] && break
  kill -0 "$pw_pid" 2>/dev/null || fail "the program ended before the server went away"
  sleep 0.05
done

kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
for _ in $(seq 1 600); do kill -0 "$pw_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pw_pid" 2>/dev/null && fail "the program still runs without its display"
pw_pid=""

ini=$(ls "$root"/program/settings/*/popwarden.ini)
grep -q "^Launches=1" "$ini" || fail "the count of starts did not reach $ini"
for f in BlackCaptions BlackURLs ExclCaptions ExclURLs; do
  ls "$root"/program/settings/*/"$f.ini" >/dev/null || fail "$f.ini missing"
done
echo "ok"
