#!/usr/bin/env bash
# Kill latency (p50/p95 over N trials, with 20, 100 and 300 other browser windows open) and
# idle cost (CPU of the program and of the X server, memory; Popwarden with its main window
# open, in the tray and minimised) and the cost of another program's title churn among 300 windows,
# of Popwarden and of devilspie2 side by side (each alone), on a fresh Xvfb with openbox and the
# browser stand-in. A benchmark, not a test: ctest does not run it.
#
#   kill_latency_vs_devilspie2.sh [--build DIR] [--trials N] [--others 20,100,300] [--idle SECONDS]
#                                 [--churn SECONDS] [--cases kill,churn,idle]
#
# Installs devilspie2 and trayer with apt-get when they are missing.
# Build first: ninja -C build popwarden iexplore PW_KeyHook
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
trials=30
others="20,100,300"
idle=120
churn=30
cases="kill,churn,idle"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --trials) trials="$2"; shift 2 ;;
    --others) others="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    --churn) churn="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--trials N] [--others 20,100,300] [--idle SECONDS] [--churn SECONDS]" \
         "[--cases kill,churn,idle]" >&2; exit 2 ;;
  esac
done
case "$trials$idle$churn" in *[!0-9]*) echo "--trials, --idle and --churn take whole numbers" >&2; exit 2 ;; esac
case ",$cases," in *,,* | *[!a-z,]*) echo "--cases takes kill, churn, idle separated by commas" >&2; exit 2 ;; esac
case "$others" in *[!0-9,]* | "" | ,* | *,) echo "--others takes numbers separated by commas" >&2; exit 2 ;; esac

for f in "$build/bin/popwarden" "$build/bin/iexplore"; do
  [ -x "$f" ] || { echo "missing $f: build it first (ninja -C $build popwarden iexplore)" >&2; exit 1; }
done

if [ -z "${PW_BENCH_UNDER_XVFB:-}" ]; then
  missing=()
  command -v devilspie2 >/dev/null || missing+=(devilspie2)
  command -v trayer >/dev/null || missing+=(trayer) # the tray host for the idle case in the tray
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}..." >&2
    if [ "$(id -u)" = 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null ||
      { "${sudo[@]}" apt-get update -qq && "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null; }
  fi
  export PW_BENCH_UNDER_XVFB=1
  exec "$repo/tests/e2e/run-xvfb.sh" --wm openbox "$0" --build "$build" --trials "$trials" --others "$others" \
    --idle "$idle" --churn "$churn" --cases "$cases"
fi

# The X server the runner started for us is our sibling.
xserver=$(pgrep -P "$PPID" -x Xvfb | head -n1)
[ -n "$xserver" ] || { echo "cannot find the X server of this run" >&2; exit 1; }
exec python3 "$here/kill_latency.py" --build "$build" --trials "$trials" --others "$others" --idle "$idle" \
  --churn "$churn" --cases "$cases" --xserver-pid "$xserver"
