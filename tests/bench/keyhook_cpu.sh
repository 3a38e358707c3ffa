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

# CPU time of a process's threads in nanoseconds (the scheduler's own count); with a second
# argument only of the threads of that name.
cpu_ns() {
  local total=0 task
  for task in /proc/"$1"/task/*; do
    if [ -n "${2:-}" ] && [ "$(cat "$task/comm" 2>/dev/null)" != "$2" ]; then continue; fi
    total=$((total + $(awk '{ print $1 }' "$task/schedstat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }

# CPU milliseconds the program used while the keys were typed; $1 = with|without. For "with"
# also the module's own thread, and how many activity messages reached the program.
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
    POPWARDEN_TEST_LOG="$dir/log" POPWARDEN_PLATFORM=x11 QT_QPA_PLATFORM=xcb "$dir/program/popwarden" >"$dir/out" 2>&1 &
  pid=$!
  sleep 5 # start-up settles
  local before after hook_before hook_after
  before=$(cpu_ns "$pid"); hook_before=$(cpu_ns "$pid" pw-keyhook)
  "$typist" "$rate" "$seconds"
  after=$(cpu_ns "$pid"); hook_after=$(cpu_ns "$pid" pw-keyhook)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pid=""
  echo "$(ms $((after - before))) $(ms $((hook_after - hook_before))) $(grep -c 'MSG|WM_USER+6' "$dir/log" || true)"
}

echo "CPU milliseconds of popwarden while $((rate * seconds)) keys are typed in ${seconds} s ($runs runs each):"
with_all=(); without_all=()
for run in $(seq 1 "$runs"); do
  read -r wo _ _ <<<"$(measure without)"
  read -r w hook messages <<<"$(measure with)"
  without_all+=("$wo"); with_all+=("$w")
  echo "  run $run: without module $wo ms; with module $w ms (its watcher thread $hook ms, $messages activity messages)"
done
median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
w=$(median "${with_all[@]}"); wo=$(median "${without_all[@]}")
echo "median: without $wo ms, with $w ms"
awk -v w="$w" -v wo="$wo" 'BEGIN { if (wo > 0) printf "ratio with/without: %.2f\n", w / wo; else print "ratio: without used no measurable CPU" }'
