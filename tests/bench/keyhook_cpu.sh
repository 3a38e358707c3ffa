#!/usr/bin/env bash
# What the key hook module costs: the CPU time the real program uses while 100 keys a second
# are typed for 10 seconds (XTest), once with PW_KeyHook.so in its folder and once without,
# on a fresh Xvfb. Prints both and their ratio. A benchmark, not a test: ctest does not run it.
#
#   keyhook_cpu.sh [--build DIR] [--rate KEYS_PER_SECOND] [--seconds N] [--runs N]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
rate=100
seconds=10
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rate N] [--seconds N] [--runs N]" >&2; exit 2 ;;
  esac
done
case "$rate$seconds$runs" in *[!0-9]*) echo "--rate, --seconds and --runs take numbers" >&2; exit 2 ;; esac

typist="$build/tests/bench/pw_type_keys"
for f in "$build/bin/popwarden" "$build/bin/PW_KeyHook.so" "$typist"; do
  [ -e "$f" ] || { echo "missing $f: build it first (ninja -C $build popwarden PW_KeyHook pw_type_keys)" >&2; exit 1; }
done

if [ -z "${PW_BENCH_UNDER_XVFB:-}" ]; then
  export PW_BENCH_UNDER_XVFB=1
  exec "$repo/tests/e2e/run-xvfb.sh" "$0" --build "$build" --rate "$rate" --seconds "$seconds" --runs "$runs"
fi

tmp=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# CPU seconds the program used while the keys were typed; $1 = with|without.
measure() {
  local dir="$tmp/$1"
  rm -rf "$dir"
  mkdir -p "$dir/program" "$dir/run" "$dir/config" "$dir/data"
  chmod 700 "$dir/run"
  cp "$build/bin/popwarden" "$build/bin/iexplore" "$dir/program/"
  cp -r "$repo/resources/program/." "$dir/program/"
  [ "$1" = with ] && cp "$build/bin/PW_KeyHook.so" "$dir/program/"
  sed -i -e 's/^Launches=0/Launches=5/' -e 's/^Show tips on startup=1/Show tips on startup=0/' "$dir/program/popwarden.ini"
  XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
    POPWARDEN_PLATFORM=x11 QT_QPA_PLATFORM=xcb "$dir/program/popwarden" >"$dir/out" 2>&1 &
  pid=$!
  sleep 5 # start-up settles
  local before after
  before=$(cpu_ticks "$pid")
  "$typist" "$rate" "$seconds"
  after=$(cpu_ticks "$pid")
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pid=""
  awk -v t="$((after - before))" -v hz="$ticks" 'BEGIN { printf "%.2f", t / hz }'
}

echo "CPU seconds of popwarden while $((rate * seconds)) keys are typed in ${seconds} s ($runs runs each):"
with_all=(); without_all=()
for run in $(seq 1 "$runs"); do
  without_all+=("$(measure without)")
  with_all+=("$(measure with)")
  echo "  run $run: without module ${without_all[-1]} s, with module ${with_all[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
w=$(median "${with_all[@]}"); wo=$(median "${without_all[@]}")
echo "median: without $wo s, with $w s"
awk -v w="$w" -v wo="$wo" 'BEGIN { if (wo > 0) printf "ratio with/without: %.2f\n", w / wo; else print "ratio: without used no measurable CPU" }'
