#!/usr/bin/env bash
# The same mixed load (downloads, uploads, votes, forum archive and posts) against one server
# on SQLite, one on PostgreSQL, and two on one PostgreSQL database; requests per second and
# p50/p99 latency side by side.
#   tests/bench/server_stores.sh [BUILD_DIR] [SECONDS] [THREADS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
seconds=${2:-10}
threads=${3:-32}
server="$build/bin/popwarden-server"
load="$build/tests/bench/pw_server_stores_load"
[ -x "$server" ] && [ -x "$load" ] || { echo "build popwarden-server and pw_server_stores_load first" >&2; exit 2; }

work=$(mktemp -d /tmp/pw-stores.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$here/../support/postgres.sh" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
base=$("$here/../support/postgres.sh" start "$work/pg")

start_server() { # database -> prints port
  local out="$work/server.$RANDOM"
  "$server" --port 0 --database "$1" --max-connections 5000 >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do grep -q listening "$out" 2>/dev/null && break; sleep 0.05; done
  sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$out"
}

run() { # label database servers
  local label=$1 db=$2 count=$3 ports=()
  "$server" admin --database "$db" add-poll "Bench?" yes no >/dev/null
  for _ in $(seq 1 "$count"); do ports+=("$(start_server "$db")"); done
  local list
  list=$(IFS=,; echo "${ports[*]}")
  printf '%-28s %s\n' "$label" "$("$load" --ports "$list" --threads "$threads" --duration "$seconds" --poll 1)"
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}

psql "${base}postgres" -qc "CREATE DATABASE bench1" && psql "${base}postgres" -qc "CREATE DATABASE bench2"
echo "mixed load, $threads clients, $seconds s each"
run "SQLite, 1 process" "$work/bench.db" 1
run "PostgreSQL, 1 process" "${base}bench1" 1
run "PostgreSQL, 2 processes" "${base}bench2" 2
