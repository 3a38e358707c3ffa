#!/usr/bin/env bash
# Throughput of popwarden-server answering RETRIEVE REQUEST for many shared items, side by side
# with nginx serving the same reply body as a static file over HTTP/1.0 (one request per
# connection for both), on loopback. Prints requests per second per round, the medians and
# their ratio. A benchmark, not a test: ctest does not run it.
#
#   server_vs_nginx.sh [--build DIR] [--items N] [--rounds N] [--connections C] [--duration S]
#                      [--workers N] [--threads T]
#
# Installs nginx with apt-get when it is missing (nothing else does).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
items=100000
rounds=3
connections=50
duration=5
workers=$(nproc)
threads=1
usage="usage: $0 [--build DIR] [--items N] [--rounds N] [--connections C] [--duration S] [--workers N] [--threads T]"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  case "$1" in
    --build) build=$(cd "$2" && pwd) ;;
    --items) items="$2" ;;
    --rounds) rounds="$2" ;;
    --connections) connections="$2" ;;
    --duration) duration="$2" ;;
    --workers) workers="$2" ;;
    --threads) threads="$2" ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift 2
done
case "$items$rounds$connections$duration$workers$threads" in
  *[!0-9]*) echo "numbers only" >&2; exit 2 ;;
esac
[ "$items" -ge 1 ] && [ "$items" -le 120000 ] || { echo "--items is 1..120000 (one upload request)" >&2; exit 2; }
[ "$rounds" -ge 1 ] && [ "$workers" -ge 1 ] || { echo "--rounds and --workers are at least 1" >&2; exit 2; }

server="$build/bin/popwarden-server"
load="$build/tests/bench/pw_server_load"
for f in "$server" "$load"; do
  [ -x "$f" ] || { echo "missing $f: build it first (ninja -C $build popwarden-server pw_server_load)" >&2; exit 1; }
done

if [ "$(id -u)" = 0 ]; then sudo=(); else sudo=(sudo); fi
nginx=$(command -v nginx || true)
[ -n "$nginx" ] || [ ! -x /usr/sbin/nginx ] || nginx=/usr/sbin/nginx
if [ -z "$nginx" ]; then
  echo "installing nginx..." >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx >/dev/null ||
    { "${sudo[@]}" apt-get update -qq &&
      "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx >/dev/null; }
  nginx=/usr/sbin/nginx
fi

tmp=$(mktemp -d)
server_pid=""
nginx_pid=""
stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop "$server_pid"
  stop "$nginx_pid"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Sends the file $2 to 127.0.0.1:$1 and writes everything the peer sends back until it closes to $3.
exchange() {
  local port=$1 request=$2 reply=$3
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  cat "$request" >&3
  cat <&3 >"$reply"
  exec 3<&-
}

# --- popwarden-server with the shared items ---
"$server" --address 127.0.0.1 --port 0 --database "$tmp/server.db" --workers "$workers" \
  >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
server_port=""
for _ in $(seq 1 200); do
  server_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$tmp/server.out")
  [ -n "$server_port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$server_port" ] || { echo "popwarden-server did not start:" >&2; cat "$tmp/server.err" >&2; exit 1; }

# The items go in through the server's own upload request: one request, one transaction.
# Half captions (type 0), half addresses (type 1), all distinct.
awk -v n="$items" 'BEGIN {
  printf "%d\r\nSTORE REQUEST\r\nbench\r\n", 2 + 2 * n
  for (i = 1; i <= n; i++) {
    if (i % 2) printf "http://ads%d.example.com/pop/%d.html\r\n1\r\n", i % 997, i
    else printf "Win a free prize %d - click here\r\n0\r\n", i
  }
}' >"$tmp/store.txt"
exchange "$server_port" "$tmp/store.txt" "$tmp/store.reply"
grep -q "$items of them were new" "$tmp/store.reply" ||
  { echo "uploading the items failed:" >&2; cat "$tmp/store.reply" >&2; exit 1; }

mkdir -m 755 "$tmp/www"
printf '1\r\nRETRIEVE REQUEST\r\n' >"$tmp/retrieve.req"
exchange "$server_port" "$tmp/retrieve.req" "$tmp/www/retrieve.txt"
chmod 644 "$tmp/www/retrieve.txt"
body=$(stat -c %s "$tmp/www/retrieve.txt")
lines=$(head -n 1 "$tmp/www/retrieve.txt" | tr -d '\r')
[ "$lines" = $((1 + 2 * items)) ] || { echo "unexpected RETRIEVE reply (count line: $lines)" >&2; exit 1; }

# --- nginx serving the same bytes ---
chmod 711 "$tmp"
mkdir -p "$tmp/nginx"
user_line=""
[ "$(id -u)" = 0 ] && user_line="user nobody $(id -gn nobody);"
nginx_port=""
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 12000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue # taken
  cat >"$tmp/nginx/nginx.conf" <<EOF
$user_line
worker_processes $workers;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 0;
  default_type text/plain;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $tmp/www;
  }
}
EOF
  "$nginx" -p "$tmp/nginx" -e "$tmp/nginx/error.log" -c "$tmp/nginx/nginx.conf" 2>>"$tmp/nginx/error.log" &
  nginx_pid=$!
  for _ in $(seq 1 100); do
    kill -0 "$nginx_pid" 2>/dev/null || break
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then nginx_port=$port; break; fi
    sleep 0.05
  done
  [ -n "$nginx_port" ] && break
  stop "$nginx_pid"
  nginx_pid=""
  grep -q "Address already in use" "$tmp/nginx/error.log" 2>/dev/null || break
done
[ -n "$nginx_port" ] || { echo "nginx did not start:" >&2; cat "$tmp/nginx/error.log" >&2; exit 1; }

printf 'GET /retrieve.txt HTTP/1.0\r\nHost: x\r\n\r\n' >"$tmp/get.req"
exchange "$nginx_port" "$tmp/get.req" "$tmp/get.reply"
total=$(stat -c %s "$tmp/get.reply")
[ "$total" -gt "$body" ] && head -n 1 "$tmp/get.reply" | grep -q '^HTTP/1\.[01] 200' &&
  tail -c "$body" "$tmp/get.reply" | cmp -s - "$tmp/www/retrieve.txt" ||
  { echo "nginx does not serve the reply body" >&2; exit 1; }

echo "items: $items, reply body: $body bytes, connections: $connections, ${duration}s per run," \
  "server workers / nginx worker processes: $workers, load threads: $threads, cores: $(nproc)"

# --- alternate runs, changing which goes first each round ---
run() { # mode port -> requests/s and errors
  local out
  out=$("$load" --mode "$1" --port "$2" --expect "$body" --connections "$connections" \
    --duration "$duration" --threads "$threads") || true
  local rps errors
  rps=$(sed -n 's/.* rps=\([0-9.]*\) .*/\1/p' <<<"$out")
  errors=$(sed -n 's/.* errors=\([0-9]*\) .*/\1/p' <<<"$out")
  echo "${rps:-0} ${errors:-?}"
}
pw_results=()
ng_results=()
printf '%-6s %18s %8s %18s %8s %8s\n' round "popwarden req/s" errors "nginx req/s" errors ratio
for r in $(seq 1 "$rounds"); do
  if [ $((r % 2)) = 1 ]; then
    read -r pw pw_err < <(run popwarden "$server_port")
    read -r ng ng_err < <(run http "$nginx_port")
  else
    read -r ng ng_err < <(run http "$nginx_port")
    read -r pw pw_err < <(run popwarden "$server_port")
  fi
  pw_results+=("$pw")
  ng_results+=("$ng")
  printf '%-6s %18s %8s %18s %8s %8s\n' "$r" "$pw" "$pw_err" "$ng" "$ng_err" \
    "$(awk -v a="$pw" -v b="$ng" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
done

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
pw_median=$(median "${pw_results[@]}")
ng_median=$(median "${ng_results[@]}")
ratio=$(awk -v a="$pw_median" -v b="$ng_median" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "0" }')
printf '%-6s %18s %8s %18s %8s %8s\n' median "$pw_median" "" "$ng_median" "" "$ratio"
if awk -v r="$ratio" 'BEGIN { exit !(r >= 0.5) }'; then
  echo "popwarden-server reaches $ratio of nginx's throughput (target: at least 0.50): met"
else
  echo "popwarden-server reaches $ratio of nginx's throughput (target: at least 0.50): NOT met"
fi
