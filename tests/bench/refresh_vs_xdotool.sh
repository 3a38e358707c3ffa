#!/usr/bin/env bash
# Times one refresh of the browser window list (pw_refresh_once: enumeration, captions and
# addresses with the hung test) against xdotool listing the same windows' captions, both as
# whole processes, on a fresh Xvfb with 100 stand-in browser windows. Prints the medians side
# by side and their ratio. A benchmark, not a test: ctest does not run it.
#
#   refresh_vs_xdotool.sh [--build DIR] [--windows N] [--runs N] [--wm openbox] [--baseline FILE]
#
# --baseline also times another pw_refresh_once (say, of an older build) in the same runs.
# Installs xdotool with apt-get when it is missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
windows=100
runs=15
wm_args=()
baseline=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --windows) windows="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --wm) wm_args=(--wm "$2"); shift 2 ;;
    --baseline) baseline=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--windows N] [--runs N] [--wm openbox] [--baseline FILE]" >&2; exit 2 ;;
  esac
done
case "$windows$runs" in *[!0-9]*) echo "--windows and --runs take numbers" >&2; exit 2 ;; esac

refresh="$build/tests/bench/pw_refresh_once"
iexplore="$build/bin/iexplore"
for f in "$refresh" "$iexplore" ${baseline:+"$baseline"}; do
  [ -x "$f" ] || { echo "missing $f: build it first (ninja -C $build pw_refresh_once iexplore)" >&2; exit 1; }
done

# The X server comes from the e2e runner, which stops it (and the window manager) afterwards.
if [ -z "${PW_BENCH_UNDER_XVFB:-}" ]; then
  if ! command -v xdotool >/dev/null; then
    echo "installing xdotool..." >&2
    if [ "$(id -u)" = 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" apt-get install -y -qq xdotool >/dev/null ||
      { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq xdotool >/dev/null; }
  fi
  export PW_BENCH_UNDER_XVFB=1
  exec "$repo/tests/e2e/run-xvfb.sh" "${wm_args[@]}" "$0" --build "$build" --windows "$windows" --runs "$runs" \
    ${baseline:+--baseline "$baseline"}
fi

tmp=$(mktemp -d)
ie_pid=""
cleanup() {
  if [ -n "$ie_pid" ]; then
    { echo quit >&"${IE[1]}"; } 2>/dev/null || true
    for _ in $(seq 1 40); do kill -0 "$ie_pid" 2>/dev/null || break; sleep 0.05; done
    kill "$ie_pid" 2>/dev/null || true
    wait "$ie_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

coproc IE { exec "$iexplore" --control 2>"$tmp/iexplore.log"; }
ie_pid=$IE_PID

# Waits for an event line starting with $1 from the stand-in; fails after 20 s.
expect() {
  local line
  while IFS= read -r -t 20 line <&"${IE[0]}"; do
    case "$line" in
      "$1"*) return 0 ;;
      error*) echo "iexplore: $line" >&2 ;;
    esac
  done
  echo "iexplore did not say '$1'" >&2
  cat "$tmp/iexplore.log" >&2
  return 1
}

for i in $(seq 1 "$windows"); do
  x=$(( (i % 10) * 90 )) y=$(( (i / 10 % 10) * 60 ))
  echo "open id=p$i title=\"Page $i\" url=http://site$i.example/path/$i x=$x y=$y w=400 h=300" >&"${IE[1]}"
done
for i in $(seq 1 "$windows"); do expect "opened p$i "; done
echo sync >&"${IE[1]}"
expect synced
# A window manager takes them in its own time; time nothing while it is still busy.
if [ -n "${POPWARDEN_TEST_WM:-}" ]; then
  for _ in $(seq 1 400); do
    managed=$(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o "0x[0-9a-f]*" | wc -l)
    [ "$managed" -ge "$windows" ] && break
    sleep 0.05
  done
  [ "$managed" -ge "$windows" ] || { echo "the window manager took only $managed windows" >&2; exit 1; }
fi

xdo=(xdotool search --class IEFrame getwindowname %@)

# Both must see every window before their times mean anything.
ours=$("$refresh" -v)
[ "$(head -n1 <<<"$ours")" = "$windows" ] || { echo "pw_refresh_once found: $ours" >&2; exit 1; }
if grep -q "appears to be hung\|(unknown)" <<<"$ours"; then echo "pw_refresh_once could not read every address:" >&2; echo "$ours" | head -5 >&2; exit 1; fi
theirs=$("${xdo[@]}" | grep -c "Microsoft Internet Explorer" || true)
[ "$theirs" = "$windows" ] || { echo "xdotool found $theirs windows" >&2; exit 1; }

# Microseconds of one whole-process run.
time_us() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null
  t1=$EPOCHREALTIME
  echo $(( (${t1/./} - ${t0/./}) ))
}

"$refresh" >/dev/null; "${xdo[@]}" >/dev/null # warm the page cache
: >"$tmp/ours"; : >"$tmp/xdo"; : >"$tmp/base"
for _ in $(seq 1 "$runs"); do
  time_us "$refresh" >>"$tmp/ours"
  time_us "${xdo[@]}" >>"$tmp/xdo"
  [ -z "$baseline" ] || time_us "$baseline" >>"$tmp/base"
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
minimum() { sort -n "$1" | head -n1; }
maximum() { sort -n "$1" | tail -n1; }
mo=$(median "$tmp/ours") mx=$(median "$tmp/xdo")

echo "$windows browser windows, $runs runs each, alternating${POPWARDEN_TEST_WM:+, window manager $POPWARDEN_TEST_WM}; times in ms"
printf '%-58s %9s %9s %9s\n' "command" "median" "min" "max"
ms() { awk -v u="$1" 'BEGIN { printf "%.2f", u / 1000 }'; }
printf '%-58s %9s %9s %9s\n' "pw_refresh_once (captions + addresses, hung test)" \
  "$(ms "$mo")" "$(ms "$(minimum "$tmp/ours")")" "$(ms "$(maximum "$tmp/ours")")"
printf '%-58s %9s %9s %9s\n' "${xdo[*]}" \
  "$(ms "$mx")" "$(ms "$(minimum "$tmp/xdo")")" "$(ms "$(maximum "$tmp/xdo")")"
if [ -n "$baseline" ]; then
  printf '%-58s %9s %9s %9s\n' "baseline $(basename "$baseline")" \
    "$(ms "$(median "$tmp/base")")" "$(ms "$(minimum "$tmp/base")")" "$(ms "$(maximum "$tmp/base")")"
fi
awk -v a="$mo" -v b="$mx" 'BEGIN { printf "ratio pw_refresh_once / xdotool (medians): %.2f\n", a / b }'
if [ -n "$baseline" ]; then
  awk -v a="$(median "$tmp/base")" -v b="$mx" 'BEGIN { printf "ratio baseline / xdotool (medians): %.2f\n", a / b }'
fi
