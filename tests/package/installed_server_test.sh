#!/usr/bin/env bash
# Runs the unpacked, read-only server by hand as the user who owns HOME: it tells its version
# and its stores, keeps its database in the user's state folder (never beside the program in a
# folder it cannot write), and its admin command reports failures in its exit status.
#   installed_server_test.sh ROOT HOME
set -euo pipefail
root=$1
home=$2
server="$root/usr/bin/popwarden-server"
state="$home/.local/state/popwarden-server"
unset XDG_STATE_HOME
export HOME="$home"

fail() { echo "FAIL: $*" >&2; ls -laR "$home" >&2 || true; exit 1; }

grep -q '^popwarden-server [0-9]' <<<"$("$server" --version)" || fail "--version"
grep -q 'PostgreSQL' <<<"$("$server" --help)" || fail "--help does not name PostgreSQL"
[ ! -e "$state" ] || fail "--help made $state"

"$server" admin add-poll "Best editor?" vi emacs >/dev/null || fail "admin add-poll"
[ -s "$state/popwarden-server.db" ] || fail "no database in $state"
[ "$(stat -c %a "$state")" = 700 ] || fail "$state is not private"
grep -q 'Best editor?' <<<"$("$server" admin list-polls)" || fail "admin list-polls"

# The installed admin command, pointed at this database and this server.
admin="$home/popwarden-server-admin"
sed "s#/usr/bin/popwarden-server#$server#" "$root/usr/sbin/popwarden-server-admin" >"$admin"
chmod 755 "$admin"
check_status() { # expected status, arguments...
  local expected=$1; shift
  local status=0
  POPWARDEN_SERVER_DATABASE="$state/popwarden-server.db" "$admin" "$@" >/dev/null 2>&1 || status=$?
  [ "$status" = "$expected" ] || fail "popwarden-server-admin $* exited $status, not $expected"
}
check_status 0 show
check_status 1 remove-poll 999
check_status 2 no-such-command
check_status 2 remove-poll
POPWARDEN_SERVER_DATABASE=/nonexistent/folder/x.db "$admin" show >/dev/null 2>&1 && fail "a database that cannot be opened gave 0"
# A database that is not there is an error, not a new empty one.
POPWARDEN_SERVER_DATABASE="$home/missing.db" "$admin" show >/dev/null 2>&1 && fail "a missing database gave 0"
[ ! -e "$home/missing.db" ] || fail "the admin command made a database"
echo "installed server: database in $state, admin exit codes as documented"
