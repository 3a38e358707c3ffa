#!/usr/bin/env bash
# A URL-blacklisted pop-up's life, from window.open to closed, as the opener sees it
# (window.closed polled every 2 ms by tests/support/test_pages.py's /timedopener), with the
# bridge and with the X11/accessibility path, and how many of the pop-ups' requests reached the
# page server (with the bridge Firefox holds a new tab's first load until it is judged).
# Run by hand; each browser and path starts afresh:
#   tests/bench/bridge_kill_latency.sh [--sway] BUILD_DIR [TRIALS]      (default 30)
#   PW_BENCH_BROWSERS="chromium firefox", PW_BENCH_PATHS="bridge x11" choose the runs.
# --sway: under a headless sway, browsers and program as native Wayland clients, no X server
# (the bridge path only: there is no other).
# Prints per browser and path: the trials closed, p50/p95/max ms, requests that reached the server.
# "window" pop-ups have window features (a window of their own), "tab" ones have none: without
# the bridge a tab is never closed alone, so that row is bridge only.
set -euo pipefail
sway=()
[ "${1:-}" != --sway ] || { sway=(--sway); shift; }
build=$(cd "${1:?usage: bridge_kill_latency.sh [--sway] BUILD_DIR [TRIALS]}" && pwd)
trials=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
harness="$here/../support/browsers.sh"
[ -x "$build/bin/popwarden" ] && [ -x "$build/bin/popwarden-bridge" ] && [ -d "$build/bin/bridge/chromium" ] || {
  echo "build the targets popwarden, popwarden-bridge and bridge_extension first" >&2; exit 1; }

inner="${TMPDIR:-/tmp}/pw-bridge-bench-$$.sh"
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
set -euo pipefail
build=$1 files=$2 browser=$3 path=$4 trials=$5
work=$(mktemp -d)
cp "$build/bin/popwarden" "$work/"
cp -r "$files"/. "$work/"
sed -i 's/^Use smart=1/Use smart=0/; s/^Show tips on startup=1/Show tips on startup=0/; s/^Launches=0/Launches=5/' "$work/popwarden.ini"
sed -i '0,/^Caption 0=\*popunder\*/s//Caption 0=*\&kill=yes*/' "$work/BLEXLists.ini"
platform=x11 qpa=xcb
[ -z "${PW_SWAY:-}" ] || platform=wayland qpa=wayland
POPWARDEN_PLATFORM=$platform QT_QPA_PLATFORM=$qpa POPWARDEN_TEST_STATE="$work/state" "$work/popwarden" >"$work/out" 2>&1 &
program=$!
trap 'kill $program 2>/dev/null; wait $program 2>/dev/null || true; rm -rf "$work"' EXIT
ticked() { grep -q '^TICK|[1-9]' "$work/state" 2>/dev/null; }
listed() { grep -qF "|$1|" "$work/state" 2>/dev/null; }
wait_for() { local deadline=$((SECONDS + $1)); shift; until "$@"; do [ $SECONDS -lt $deadline ] || return 1; sleep 0.1; done; }
# The window whose title starts with $1 (X11 or sway), or nothing.
window_titled() {
  if [ -n "${PW_SWAY:-}" ]; then "$PW_BROWSERS" windows | awk -F '\t' -v t="$1" 'index($5, t) == 1 { print $1; exit }'
  else xdotool search --name "^$1" | head -1; fi
}
found() { [ -n "$(window_titled "$1")" ]; }
# Its keyboard, as the user's click would give it; then Ctrl+W (sway: the window asked to close).
activate() { if [ -n "${PW_SWAY:-}" ]; then swaymsg -q "[con_id=$1] focus"; else xdotool windowactivate --sync "$1"; fi; }
close() { if [ -n "${PW_SWAY:-}" ]; then swaymsg -q "[con_id=$1] kill"; else xdotool windowactivate --sync "$1" key --clearmodifiers ctrl+w; fi; }
wait_for 30 ticked || { echo "the program did not start" >&2; exit 1; }
if [ "$path" = bridge ]; then
  # Bridged once a tab that is not shown is listed.
  "$PW_BROWSERS" open "$browser" "$PW_HTTP_BASE/page?title=Probe%20hidden"
  wait_for 20 found "Probe hidden"
  activate "$(window_titled "Probe hidden")"
  "$PW_BROWSERS" tab "$browser" "$PW_HTTP_BASE/page?title=Probe%20shown"
  wait_for 30 listed "Probe hidden" || { echo "$browser was not bridged" >&2; exit 1; }
fi
kinds="window"
[ "$path" = bridge ] && kinds="window tab"
for kind in $kinds; do
  features="&width=400&height=300"
  [ "$kind" = tab ] && features=""
  name="$browser${PW_SWAY:+-sway}-$path-$kind"
  requests=0
  for i in $(seq 1 "$trials"); do
    popup="/page?title=Quiet&kill=yes&n=$name-$i"
    encoded=$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=""))' "$popup")
    had=$(curl -s "$PW_HTTP_BASE/records?name=$name" | grep -c . || true)
    recorded() { [ "$(curl -s "$PW_HTTP_BASE/records?name=$name" | grep -c .)" -gt "$had" ]; }
    "$PW_BROWSERS" open "$browser" "$PW_HTTP_BASE/timedopener?title=Trial%20$i&name=$name&popup=$encoded$features"
    wait_for 20 recorded || echo "trial $i: not closed within 20 s" >&2
    n=$(curl -s "$PW_HTTP_BASE/requests?path=$(python3 -c 'import sys,urllib.parse;print(urllib.parse.quote(sys.argv[1],safe=""))' "$popup")")
    requests=$((requests + n))
    # The opener goes (Ctrl+W, as the user would), so windows do not pile up.
    w=$(window_titled "Trial $i " || true)
    [ -z "$w" ] || close "$w" || true
  done
  curl -s "$PW_HTTP_BASE/records?name=$name" | python3 -c '
import sys
name, trials, requests = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ms = sorted(int(v) for v in sys.stdin.read().split() if v.lstrip("-").isdigit() and int(v) >= 0)
q = lambda p: ms[min(len(ms) - 1, int(round(p * (len(ms) - 1))))] if ms else -1
print("%-26s closed %3d/%-3d  p50 %5d ms  p95 %5d ms  max %5d ms  requests reached %s/%d" % (
    name, len(ms), trials, q(0.5), q(0.95), ms[-1] if ms else -1, requests, trials))
' "$name" "$trials" "$requests"
done
exit 0
INNER

paths="bridge x11"
((${#sway[@]} == 0)) || paths=bridge
for browser in ${PW_BENCH_BROWSERS:-chromium firefox}; do
  for path in ${PW_BENCH_PATHS:-$paths}; do
    bridge=()
    [ "$path" = bridge ] && bridge=(--bridge "$build/bin")
    "$harness" run "${sway[@]}" "${bridge[@]}" "--$browser" -- bash "$inner" "$build" "$here/../../resources/program" "$browser" "$path" "$trials" ||
      echo "$browser-$path: the run failed ($?)"
  done
done
