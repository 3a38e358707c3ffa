#!/usr/bin/env bash
# Save-crash stress (run by hand): builds what it needs, then kills Popwarden with SIGKILL at
# random moments while it saves a large caption blacklist and its settings, and checks every
# file after each kill. Under a fresh Xvfb; takes about 3 s per kill.
#   tests/stress/save_crash.sh [BUILD] [--kills N] [--items N] [--min-life S] [--max-life S]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
[ $# -gt 0 ] && shift
nice cmake --build "$build" -j2 --target popwarden iexplore PW_KeyHook >/dev/null
exec "$here/../e2e/run-xvfb.sh" python3 "$here/save_crash.py" --build "$build" "$@"
