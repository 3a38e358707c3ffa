#!/usr/bin/env bash
# The browser reader with real browsers (run by hand; each part starts both browsers afresh):
#  1. time of one complete answer with 1, 5 and 20 windows per browser;
#  2. time of one refresh of the program's window list (the scan tick's list through X11 and
#     the reader) with 1, 5 and 20 windows per browser (pw_refresh_once --real-browsers);
#  3. the browsers' CPU over SECONDS (default 30) with 5 windows each (one of them animated):
#     accessibility on and the reader polling once a second, accessibility on and the program's
#     refresh once a second, against accessibility off.
#   tests/bench/browser_reader.sh BUILD_DIR [SECONDS]    (PW_BENCH_CPU_ONLY=1: part 3 alone)
set -euo pipefail
build=$(cd "${1:?usage: browser_reader.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
harness="$here/../support/browsers.sh"
bench="$build/tests/bench/pw_browser_reader_bench"
refresh="$build/tests/bench/pw_refresh_once"
[ -x "$bench" ] && [ -x "$refresh" ] || { echo "build the targets pw_browser_reader_bench and pw_refresh_once first" >&2; exit 1; }

if [ -z "${PW_BENCH_CPU_ONLY:-}" ]; then
  echo "== one complete answer"
  "$harness" run --chromium --firefox -- "$bench" answer 1 5 20
  echo "== one refresh of the window list, 20 ticks a second apart (both browsers' windows)"
  cat >"${TMPDIR:-/tmp}/pw-refresh-$$.sh" <<'INNER'
set -euo pipefail
refresh=$1 opened=1
printf '%-11s %7s %9s %10s %10s %10s\n' "per browser" listed addresses "median ms" "p95 ms" "max ms"
for n in 1 5 20; do
  while [ $opened -lt $n ]; do
    for b in chromium firefox; do "$PW_BROWSERS" open $b "$PW_HTTP_BASE/page?title=Tick$opened"; done
    opened=$((opened + 1))
  done
  printf '%-11s ' $n
  "$refresh" --real-browsers 20 $((2 * n))
done
INNER
  "$harness" run --chromium --firefox -- bash "${TMPDIR:-/tmp}/pw-refresh-$$.sh" "$refresh"
fi

# Inside a run: CPU ticks of every process of the run (browsers, X, buses) but this script and
# the reader, over the given seconds; the reader's own ticks apart.
cat >"${TMPDIR:-/tmp}/pw-cpu-$$.sh" <<'INNER'
set -euo pipefail
mode=$1 seconds=$2 bench=$3
ticks() { # pids... -> sum of utime+stime
  local sum=0 p f
  for p in "$@"; do
    f=$(cut -d')' -f2- "/proc/$p/stat" 2>/dev/null) || continue
    set -- $f
    sum=$((sum + ${12} + ${13}))
  done
  echo $sum
}
world() {
  local p
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" != "$$" ] && [ "$p" != "${reader:-}" ] || continue
    if grep -qzxF "PW_BROWSERS_MARK=$PW_BROWSERS_MARK" "/proc/$p/environ" 2>/dev/null; then echo "$p"; fi
  done
}
for b in chromium firefox; do
  for i in 1 2 3 4; do "$PW_BROWSERS" open $b "$PW_HTTP_BASE/page?title=Cpu$i"; done
  "$PW_BROWSERS" open $b "$PW_HTTP_BASE/busy?title=Busy"
done
sleep 10
reader=""
# The reader polls a little longer than the measurement, so its own time can still be read.
case "$mode" in
  on) "$bench" poll $((seconds + 5)) & reader=$! ;;
  refresh) "$4" --real-browsers $((seconds + 5)) 10 >/dev/null & reader=$! ;;
esac
pids=$(world)
before=$(ticks $pids)
sleep "$seconds"
after=$(ticks $pids)
r=""
[ -z "$reader" ] || r=$(ticks "$reader")
hz=$(getconf CLK_TCK)
secs() { awk -v t="$1" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }'; }
case "$mode" in on) label="reader polling" ;; refresh) label="program refreshing" ;; *) label="accessibility off" ;; esac
printf '%-19s browsers and desktop: %s s CPU in %s s' "$label" "$(secs $((after - before)))" "$seconds"
[ -z "$r" ] || printf ', the poller: %s s' "$(secs "$r")"
echo
[ -z "$reader" ] || wait "$reader"
INNER
trap 'rm -f "${TMPDIR:-/tmp}/pw-cpu-$$.sh" "${TMPDIR:-/tmp}/pw-refresh-$$.sh"' EXIT
echo "== CPU over $seconds s, 5 windows per browser"
"$harness" run --chromium --firefox -- bash "${TMPDIR:-/tmp}/pw-cpu-$$.sh" on "$seconds" "$bench"
"$harness" run --chromium --firefox -- bash "${TMPDIR:-/tmp}/pw-cpu-$$.sh" refresh "$seconds" "$bench" "$refresh"
"$harness" run --chromium --firefox --no-accessibility -- bash "${TMPDIR:-/tmp}/pw-cpu-$$.sh" off "$seconds" "$bench"
