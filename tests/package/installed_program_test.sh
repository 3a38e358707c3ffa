#!/usr/bin/env bash
# Runs the unpacked, read-only program as the user who owns HOME (under an X server):
# first start copies the defaults into the user's data folder, a blacklisted window (opened by
# the browser stand-in IEXPLORE) is killed and the kill is saved, nothing is written under the
# program folder, and SIGTERM leaves no lock file behind.
#   installed_program_test.sh ROOT HOME IEXPLORE
set -euo pipefail
root=$1
home=$2
iexplore=$3
program="$root/usr/lib/popwarden"
data="$home/.local/share/popwarden"
cache="$home/.cache/popwarden"
export HOME="$home" QT_QPA_PLATFORM=xcb POPWARDEN_PLATFORM=x11
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_CONFIG_HOME
export XDG_RUNTIME_DIR="$home/runtime"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"

fail() { echo "FAIL: $*" >&2; ls -laR "$home" >&2 || true; exit 1; }
wait_for() { # seconds, command...
  local limit=$1; shift
  for _ in $(seq 1 $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

before=$(cd "$program" && find . -printf '%p %s %T@\n' | sort)

# The command on the PATH is a link into the program folder.
[ "$(readlink "$root/usr/bin/popwarden")" = "../lib/popwarden/popwarden" ] || fail "no popwarden link"
# --help and --version answer without a display and start nothing.
grep -q '^Popwarden [0-9]' <<<"$(env -u DISPLAY "$program/popwarden" --version)" || fail "--version"
grep -q -- '-minimize' <<<"$(env -u DISPLAY "$program/popwarden" --help)" || fail "--help"
[ ! -e "$data" ] || fail "--help or --version made $data"

"$program/popwarden" -minimize >"$home/popwarden.out" 2>&1 &
pid=$!
for f in popwarden.ini SmartEngine.ini; do
  wait_for 20 test -s "$data/$f" || fail "first start copied no $f into $data"
done
wait_for 20 bash -c "test -s '$data/BLEXLists.ini' || test -s '$data/BlackCaptions.ini'" || fail "no lists in $data"
sleep 2

# A window with a caption the default blacklist names.
POPWARDEN_SHOW_COMMAND=1 "$iexplore" "Claim your prize now" &
browser=$!
wait_for 15 bash -c "! kill -0 $browser 2>/dev/null" || fail "the blacklisted window was not killed"

kill -TERM "$pid"
wait "$pid" || true
grep -q '^Blacklists kills=[1-9]' "$data/popwarden.ini" || fail "the kill was not saved: $(grep -i kills "$data/popwarden.ini")"
[ ! -e "$data/.lock" ] || fail "a lock file was left behind"
# The shipped sounds are there, and nothing was made in the user's data but the user's files.
[ -s "$program/Sounds/Kill.wav" ] || fail "no kill sound"
[ ! -e "$data/windows" ] || fail "an empty windows folder was made in $data"

after=$(cd "$program" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the program folder changed"
echo "installed program: data in $data, cache in $cache, program folder untouched"
