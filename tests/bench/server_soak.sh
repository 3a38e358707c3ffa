#!/usr/bin/env bash
# Server soak: CLIENTS concurrent clients (default 500) mix every request of the wire protocol
# (downloads, uploads, votes, forum archive and posts, poll requests, update information, the
# server message) against one popwarden-server on SQLite for SECONDS (default 60); each request
# comes from a loopback address 127.x.y.z of its own, so the per-address connection cap and
# the write rate limit apply as they would to that many users. Prints p50/p99 and errors per
# request kind.
#   tests/bench/server_soak.sh [BUILD_DIR] [SECONDS] [CLIENTS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
seconds=${2:-60}
clients=${3:-500}
server="$build/bin/popwarden-server"
load="$build/tests/bench/pw_server_stores_load"
[ -x "$server" ] && [ -x "$load" ] || { echo "build popwarden-server and pw_server_stores_load first" >&2; exit 2; }

work=$(mktemp -d /tmp/pw-soak.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$server" admin --database "$work/soak.db" add-poll "Soak?" yes no >/dev/null
# Room for every client at once; the other limits stay at their defaults.
"$server" --port 0 --database "$work/soak.db" --max-connections $((clients * 2)) >"$work/server.log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do grep -q listening "$work/server.log" 2>/dev/null && break; sleep 0.05; done
port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/server.log")
[ -n "$port" ] || { cat "$work/server.log" >&2; exit 1; }

echo "soak: $clients clients, $seconds s, every request kind"
ulimit -n 65536 2>/dev/null || true
"$load" --ports "$port" --threads "$clients" --duration "$seconds" --poll 1 --per-kind 1
kill -0 "$pid" 2>/dev/null || { echo "the server died:" >&2; tail -20 "$work/server.log" >&2; exit 1; }
echo "server still serving; $(grep -c 'failed' "$work/server.log" || true) failed requests in its log"
