#!/usr/bin/env bash
# Real browsers for the tests, in a world of their own: Xvfb on a free display, openbox (or a
# headless sway, the browsers as native Wayland clients), a private D-Bus session with its
# accessibility bus, and a loopback HTTP server of test pages.
#
#   browsers.sh run [--chromium] [--firefox] [--no-accessibility] [--screen WxHxD] [--bridge PROGRAM_DIR]
#                   [--sway] [--] cmd [args...]
#       Starts the world (and the named browsers on a start page), runs cmd in it, stops
#       everything it started (also when cmd fails or the script is killed); cmd's status is
#       the script's. Exit 77 (skip) when a needed program is missing. cmd sees:
#         DISPLAY, DBUS_SESSION_BUS_ADDRESS  the private display and session bus
#         PW_HTTP_BASE        http://127.0.0.1:PORT of test_pages.py (its pages: see there)
#         PW_BROWSERS         this script, for the commands below
#         PW_CHROMIUM_PID, PW_FIREFOX_PID   the browser processes that own the windows
#       --bridge: the browsers start with the bridge's extension of PROGRAM_DIR/bridge (Chromium
#       by --load-extension, Firefox unsigned from its profile's extensions folder) and the host
#       manifests name PROGRAM_DIR/popwarden-bridge (PW_BRIDGE_HOST overrides it), written by
#       `popwarden --install-browser-bridge` when the program has it; cmd sees PW_BRIDGE_DIR.
#       --sway: a headless sway (as "nobody" when run as root: sway refuses root) instead of Xvfb
#       and openbox, and no X server at all; cmd sees WAYLAND_DISPLAY (the socket's full path),
#       SWAYSOCK and PW_SWAY=1, no DISPLAY. Exit 77 when sway cannot start here.
# Inside a run:
#   browsers.sh start chromium|firefox [URL]   starts that browser, waits for its first window,
#                                              prints the pid that owns its windows
#   browsers.sh open chromium|firefox URL      a new window of the running browser
#   browsers.sh tab chromium|firefox URL       a new tab in the running browser's last window
#   browsers.sh app URL                        an app window (--app) of the running Chromium
#   browsers.sh tabs chromium|firefox          its windows' tabs, counted through its accessibility
#                                              tree: "LEFT TOP WIDTH HEIGHT<TAB>TABS<TAB>TITLE" each
#   browsers.sh accessibility on|off           org.a11y.Status.IsEnabled of the session
#   browsers.sh windows                        (sway) its windows: "ID<TAB>PID<TAB>APP<TAB>VISIBLE<TAB>TITLE"
#   browsers.sh click ID X Y [ctrl|alt|shift...]  (sway) focuses window ID and clicks at X,Y of
#                                              its content with those keys held, as a user would
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
self="$here/$(basename "${BASH_SOURCE[0]}")"

die() { echo "browsers.sh: $*" >&2; exit 1; }

chromium_bin() { command -v chromium || command -v chromium-browser || true; }
firefox_bin() { command -v firefox-esr || command -v firefox || true; }

# The chromium switches: root needs --no-sandbox; the rest keeps a fresh profile quiet, off the
# network and lets a page open pop-ups while it loads.
chromium_args() {
  local ozone=x11
  [ -z "${PW_SWAY:-}" ] || ozone=wayland
  echo --no-sandbox --user-data-dir="$PW_BROWSERS_DIR/chromium" --no-first-run --no-default-browser-check \
    --disable-background-networking --disable-component-update --disable-sync \
    --password-store=basic --disable-popup-blocking \
    --ozone-platform=$ozone --disable-gpu --disable-default-apps \
    --disable-features=Translate,MediaRouter,DisableLoadExtensionCommandLineSwitch \
    ${PW_BRIDGE_DIR:+--load-extension=$PW_BRIDGE_DIR/bridge/chromium}
}

firefox_profile() {
  local dir="$PW_BROWSERS_DIR/firefox"
  [ -d "$dir" ] && return 0
  mkdir -p "$dir"
  cat >"$dir/user.js" <<'PREFS'
user_pref("toolkit.startup.max_resumed_crashes", -1);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("dom.disable_open_during_load", false);
user_pref("dom.popup_maximum", -1);
user_pref("dom.allow_scripts_to_close_windows", true);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.startup.page", 0);
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.policy.firstRunURL", "");
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.enabled", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.proxy.type", 0);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("browser.warnOnQuit", false);
user_pref("browser.discovery.enabled", false);
PREFS
  if [ -n "${PW_BRIDGE_DIR:-}" ]; then
    # Unsigned, from the profile's own folder, enabled without asking.
    mkdir -p "$dir/extensions"
    cp "$PW_BRIDGE_DIR/bridge/popwarden-bridge@popwarden.org.xpi" "$dir/extensions/"
    cat >>"$dir/user.js" <<'PREFS'
user_pref("xpinstall.signatures.required", false);
user_pref("extensions.autoDisableScopes", 0);
user_pref("extensions.enabledScopes", 15);
user_pref("extensions.startupScanScopes", 15);
PREFS
  fi
}

# Chromium's id for the extension: from the manifest's key, else from the folder it is loaded from.
chromium_extension_id() {
  /usr/bin/python3 - "$PW_BRIDGE_DIR/bridge/chromium" <<'PY'
import base64, hashlib, json, os, sys
folder = sys.argv[1]
key = json.load(open(os.path.join(folder, "manifest.json"))).get("key")
data = base64.b64decode(key) if key else os.path.realpath(folder).encode()
print("".join(chr(ord("a") + int(c, 16)) for c in hashlib.sha256(data).hexdigest()[:32]))
PY
}

# The host manifests in the test's HOME, and in Chromium's profile, where a Chromium started with
# --user-data-dir looks for them.
install_bridge() {
  local host=${PW_BRIDGE_HOST:-$PW_BRIDGE_DIR/popwarden-bridge} id chromium_manifest firefox_manifest
  [ -d "$PW_BRIDGE_DIR/bridge/chromium" ] && [ -f "$PW_BRIDGE_DIR/bridge/popwarden-bridge@popwarden.org.xpi" ] ||
    die "no extension in $PW_BRIDGE_DIR/bridge (build the target bridge_extension)"
  chromium_manifest="$XDG_CONFIG_HOME/chromium/NativeMessagingHosts/org.popwarden.bridge.json"
  firefox_manifest="$HOME/.mozilla/native-messaging-hosts/org.popwarden.bridge.json"
  if [ -z "${PW_BRIDGE_HOST:-}" ] && "$PW_BRIDGE_DIR/popwarden" --help 2>/dev/null | grep -q -- --install-browser-bridge; then
    "$PW_BRIDGE_DIR/popwarden" --install-browser-bridge >"$PW_BROWSERS_DIR/install-bridge.log" 2>&1 ||
      die "popwarden --install-browser-bridge failed: $(cat "$PW_BROWSERS_DIR/install-bridge.log")"
  fi
  if [ ! -x "$host" ]; then echo "browsers.sh: SKIPPED, no bridge host at $host (build popwarden-bridge)" >&2; exit 77; fi
  id=$(chromium_extension_id)
  if [ ! -f "$chromium_manifest" ] || ! grep -q "chrome-extension://$id/" "$chromium_manifest"; then
    mkdir -p "$(dirname "$chromium_manifest")"
    printf '{"name":"org.popwarden.bridge","description":"Popwarden bridge","path":"%s","type":"stdio","allowed_origins":["chrome-extension://%s/"]}\n' \
      "$host" "$id" >"$chromium_manifest"
  fi
  if [ ! -f "$firefox_manifest" ]; then
    mkdir -p "$(dirname "$firefox_manifest")"
    printf '{"name":"org.popwarden.bridge","description":"Popwarden bridge","path":"%s","type":"stdio","allowed_extensions":["popwarden-bridge@popwarden.org"]}\n' \
      "$host" >"$firefox_manifest"
  fi
  mkdir -p "$PW_BROWSERS_DIR/chromium/NativeMessagingHosts"
  cp "$chromium_manifest" "$PW_BROWSERS_DIR/chromium/NativeMessagingHosts/"
}

# Sway's windows, one a line: ID, PID, app id, shown, title (tabs and line breaks made spaces).
sway_windows() {
  swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def views(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from views(c)
for v in views(json.load(sys.stdin)):
    if v.get("type") in ("con", "floating_con") and v.get("pid"):
        name = (v.get("name") or "").replace("\t", " ").replace("\n", " ")
        print("%d\t%d\t%s\t%d\t%s" % (v["id"], v["pid"], v.get("app_id") or "", bool(v.get("visible")), name))
'
}

# A real click: a virtual pointer of the seat (wl_click.py), the keys held by a virtual keyboard.
sway_click() {
  local id=$1 x=$2 y=$3 rect press=() release=() k holder=
  shift 3
  # Released by wtype itself: a keyboard that just goes leaves its keys held for the client.
  for k in "$@"; do press+=(-M "$k"); release+=(-m "$k"); done
  swaymsg "[con_id=$id] focus" >/dev/null || die "no window $id"
  rect=$(swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def views(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from views(c)
for v in views(json.load(sys.stdin)):
    if v.get("id") == int(sys.argv[1]):
        print(v["rect"]["x"] + v["window_rect"]["x"], v["rect"]["y"] + v["window_rect"]["y"])
' "$id")
  [ -n "$rect" ] || die "no window $id"
  if (($#)); then
    wtype "${press[@]}" -s 1500 "${release[@]}" &
    holder=$!
    sleep 0.4
  fi
  /usr/bin/python3 "$here/wl_click.py" $((${rect% *} + x)) $((${rect#* } + y)) "${PW_SWAY_SIZE%x*}" "${PW_SWAY_SIZE#*x}" ||
    { [ -z "$holder" ] || wait "$holder"; die "the click did not go"; }
  [ -z "$holder" ] || wait "$holder" || die "wtype failed"
}

# The pid of the first window whose WM_CLASS (sway: app id) matches, or nothing.
window_pid() {
  local pattern=$1 id props
  if [ -n "${PW_SWAY:-}" ]; then
    sway_windows | awk -F '\t' -v p="^($pattern)\$" '$3 ~ p { print $2; exit }'
    return 0
  fi
  for id in $(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*'); do
    props=$(xprop -id "$id" WM_CLASS _NET_WM_PID 2>/dev/null) || continue
    if grep -Eq "WM_CLASS.*\"($pattern)\"" <<<"$props"; then
      sed -n 's/^_NET_WM_PID(CARDINAL) = \([0-9]*\)$/\1/p' <<<"$props"
      return 0
    fi
  done
}

wait_window_pid() {
  local pattern=$1 launcher=$2 pid
  for _ in $(seq 1 1200); do
    pid=$(window_pid "$pattern")
    [ -n "$pid" ] && { echo "$pid"; return 0; }
    sleep 0.1
  done
  die "no window of class $pattern after 120 s (launcher $launcher; logs in $PW_BROWSERS_DIR)"
}

set_accessibility() {
  local value=$1
  dbus-send --session --print-reply --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "variant:boolean:$value" >/dev/null
}

start_browser() {
  local which=$1 url=${2:-"$PW_HTTP_BASE/page?title=Start"} bin
  case "$which" in
    chromium)
      bin=$(chromium_bin); [ -n "$bin" ] || die "chromium is not installed"
      # shellcheck disable=SC2046
      setsid "$bin" $(chromium_args) "$url" >>"$PW_BROWSERS_DIR/chromium.log" 2>&1 </dev/null &
      wait_window_pid 'chromium|Chromium' $!
      ;;
    firefox)
      bin=$(firefox_bin); [ -n "$bin" ] || die "firefox is not installed"
      firefox_profile
      setsid "$bin" --profile "$PW_BROWSERS_DIR/firefox" --new-instance "$url" \
        >>"$PW_BROWSERS_DIR/firefox.log" 2>&1 </dev/null &
      wait_window_pid 'firefox-esr|firefox|Navigator' $!
      ;;
    *) die "unknown browser: $which" ;;
  esac
}

open_window() {
  local which=$1 url=$2 bin
  case "$which" in
    chromium)
      bin=$(chromium_bin)
      # shellcheck disable=SC2046
      "$bin" $(chromium_args) --new-window "$url" >>"$PW_BROWSERS_DIR/chromium.log" 2>&1 </dev/null
      ;;
    firefox)
      bin=$(firefox_bin)
      "$bin" --profile "$PW_BROWSERS_DIR/firefox" --new-window "$url" >>"$PW_BROWSERS_DIR/firefox.log" 2>&1 </dev/null
      ;;
    *) die "unknown browser: $which" ;;
  esac
}

open_tab() {
  local which=$1 url=$2 bin
  case "$which" in
    chromium)
      bin=$(chromium_bin)
      # shellcheck disable=SC2046
      "$bin" $(chromium_args) "$url" >>"$PW_BROWSERS_DIR/chromium.log" 2>&1 </dev/null
      ;;
    firefox)
      bin=$(firefox_bin)
      "$bin" --profile "$PW_BROWSERS_DIR/firefox" --new-tab "$url" >>"$PW_BROWSERS_DIR/firefox.log" 2>&1 </dev/null
      ;;
    *) die "unknown browser: $which" ;;
  esac
}

open_app() {
  local bin
  bin=$(chromium_bin)
  # shellcheck disable=SC2046
  "$bin" $(chromium_args) --app="$1" >>"$PW_BROWSERS_DIR/chromium.log" 2>&1 </dev/null
}

count_tabs() {
  local pid
  case "$1" in
    chromium) pid=${PW_CHROMIUM_PID:-} ;;
    firefox) pid=${PW_FIREFOX_PID:-} ;;
    *) die "unknown browser: $1" ;;
  esac
  [ -n "$pid" ] || die "$1 is not running"
  /usr/bin/python3 "$here/browser_tabs.py" "$pid"
}

# Every process of this run carries the mark in its environment: they are found by it (and by
# nothing broader) and stopped, whatever process group or session they moved to.
stop_marked() {
  local mark="PW_BROWSERS_MARK=$1" pids=() p
  local round
  for round in 1 2 3 4 5 6 7 8 9 10; do
    pids=()
    for p in /proc/[0-9]*; do
      p=${p#/proc/}
      [ "$p" != "$$" ] || continue
      if grep -qzxF "$mark" "/proc/$p/environ" 2>/dev/null; then pids+=("$p"); fi
    done
    ((${#pids[@]})) || return 0
    if [ "$round" -lt 5 ]; then kill -TERM "${pids[@]}" 2>/dev/null || true; kill -CONT "${pids[@]}" 2>/dev/null || true
    else kill -KILL "${pids[@]}" 2>/dev/null || true; fi
    sleep 0.3
  done
}

# A headless sway of SIZE (WxH) in a runtime folder of its own; the clients (root's) keep theirs
# and reach it by the socket's full path.
start_sway() {
  local size=$1 dir="$PW_BROWSERS_DIR/sway" command=(sway -c "$PW_BROWSERS_DIR/sway/config")
  mkdir -m 0755 "$dir"
  mkdir -m 0700 "$dir/run"
  printf 'output HEADLESS-1 resolution %s\n' "$size" >"$dir/config"
  if [ "$(id -u)" -eq 0 ]; then
    chmod 0711 "$PW_BROWSERS_DIR"
    chown 65534:65534 "$dir/run"
    command=(setpriv --reuid=65534 --regid=65534 --clear-groups "${command[@]}")
  fi
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$dir/run" XDG_RUNTIME_DIR="$dir/run" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${command[@]}" >"$PW_BROWSERS_DIR/sway.log" 2>&1 &
  local pid=$! socket= ipc=
  for _ in $(seq 1 200); do
    socket=$(compgen -G "$dir/run/wayland-[0-9]" | head -n1 || true)
    ipc=$(compgen -G "$dir/run/sway-ipc.*.sock" | head -n1 || true)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$socket" ] || [ -z "$ipc" ] || ! kill -0 "$pid" 2>/dev/null; then
    echo "browsers.sh: SKIPPED, sway did not start here: $(tail -n 5 "$PW_BROWSERS_DIR/sway.log")" >&2
    exit 77
  fi
  unset DISPLAY
  export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc PW_SWAY_SIZE=$size MOZ_ENABLE_WAYLAND=1
}

run() {
  local want_chromium=0 want_firefox=0 accessibility=true screen=1280x1024x24
  while [ $# -gt 0 ]; do
    case "$1" in
      --chromium) want_chromium=1; shift ;;
      --firefox) want_firefox=1; shift ;;
      --no-accessibility) accessibility=false; shift ;;
      --screen) screen=$2; shift 2 ;;
      --bridge) export PW_BRIDGE_DIR; PW_BRIDGE_DIR=$(cd "$2" && pwd); shift 2 ;;
      --sway) export PW_SWAY=1; shift ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || die "usage: browsers.sh run [--chromium] [--firefox] [--no-accessibility] [--screen WxHxD] [--sway] [--] cmd [args...]"
  local missing=() p needed=(Xvfb openbox xprop xdotool)
  [ -z "${PW_SWAY:-}" ] || needed=(sway swaymsg wtype)
  for p in "${needed[@]}" dbus-daemon dbus-send python3; do command -v "$p" >/dev/null || missing+=("$p"); done
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=(python3-pyatspi)
  [ $want_chromium -eq 0 ] || [ -n "$(chromium_bin)" ] || missing+=(chromium)
  [ $want_firefox -eq 0 ] || [ -n "$(firefox_bin)" ] || missing+=(firefox-esr)
  [ -e /usr/libexec/at-spi-bus-launcher ] || [ -e /usr/lib/at-spi2-core/at-spi-bus-launcher ] || missing+=(at-spi2-core)
  if ((${#missing[@]})); then echo "browsers.sh: SKIPPED, not installed: ${missing[*]} (scripts/deps installs them)" >&2; exit 77; fi

  export PW_BROWSERS_DIR
  PW_BROWSERS_DIR=$(mktemp -d /tmp/pw-browsers.XXXXXX)
  export PW_BROWSERS_MARK=${PW_BROWSERS_DIR##*.}$$
  export PW_BROWSERS="$self"
  local mark=$PW_BROWSERS_MARK
  # shellcheck disable=SC2064
  trap "{ stop_marked '$mark'; } 2>/dev/null; [ -n \"\${PW_BROWSERS_KEEP:-}\" ] || rm -rf '$PW_BROWSERS_DIR'" EXIT
  trap 'exit 143' TERM INT HUP

  unset WAYLAND_DISPLAY SESSION_MANAGER XDG_SESSION_TYPE AT_SPI_BUS_ADDRESS NO_AT_BRIDGE ACCESSIBILITY_ENABLED
  export HOME="$PW_BROWSERS_DIR/home" XDG_RUNTIME_DIR="$PW_BROWSERS_DIR/run"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  export MOZ_CRASHREPORTER_DISABLE=1 MOZ_DISABLE_AUTO_SAFE_MODE=1 GTK_A11Y=atspi

  if [ -n "${PW_SWAY:-}" ]; then
    start_sway "${screen%x*}"
  else
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$PW_BROWSERS_DIR/display" \
      >"$PW_BROWSERS_DIR/xvfb.log" 2>&1 &
    for _ in $(seq 1 400); do [ -s "$PW_BROWSERS_DIR/display" ] && break; sleep 0.05; done
    [ -s "$PW_BROWSERS_DIR/display" ] || die "Xvfb did not start: $(cat "$PW_BROWSERS_DIR/xvfb.log")"
    export DISPLAY=":$(head -n1 "$PW_BROWSERS_DIR/display")"

    openbox --sm-disable --startup "touch $PW_BROWSERS_DIR/wm-ready" >"$PW_BROWSERS_DIR/wm.log" 2>&1 &
    for _ in $(seq 1 1200); do [ -e "$PW_BROWSERS_DIR/wm-ready" ] && break; sleep 0.05; done
    [ -e "$PW_BROWSERS_DIR/wm-ready" ] || die "openbox did not get ready: $(cat "$PW_BROWSERS_DIR/wm.log")"
  fi

  dbus-daemon --session --nofork --nopidfile --address="unix:path=$PW_BROWSERS_DIR/bus" --print-address=3 \
    3>"$PW_BROWSERS_DIR/bus-address" >"$PW_BROWSERS_DIR/dbus.log" 2>&1 &
  for _ in $(seq 1 400); do [ -s "$PW_BROWSERS_DIR/bus-address" ] && break; sleep 0.05; done
  [ -s "$PW_BROWSERS_DIR/bus-address" ] || die "dbus-daemon did not start: $(cat "$PW_BROWSERS_DIR/dbus.log")"
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$PW_BROWSERS_DIR/bus-address")

  # Starts the accessibility bus (activated through org.a11y.Bus) and sets its switch; Chromium
  # reads the switch only when it starts.
  set_accessibility "$accessibility" || die "the accessibility bus did not start (at-spi2-core)"

  python3 "$here/test_pages.py" "$PW_BROWSERS_DIR/http-port" >"$PW_BROWSERS_DIR/http.log" 2>&1 &
  for _ in $(seq 1 400); do [ -s "$PW_BROWSERS_DIR/http-port" ] && break; sleep 0.05; done
  [ -s "$PW_BROWSERS_DIR/http-port" ] || die "the test page server did not start: $(cat "$PW_BROWSERS_DIR/http.log")"
  export PW_HTTP_BASE="http://127.0.0.1:$(cat "$PW_BROWSERS_DIR/http-port")"

  [ -z "${PW_BRIDGE_DIR:-}" ] || install_bridge
  if [ $want_chromium -eq 1 ]; then export PW_CHROMIUM_PID; PW_CHROMIUM_PID=$(start_browser chromium); fi
  if [ $want_firefox -eq 1 ]; then export PW_FIREFOX_PID; PW_FIREFOX_PID=$(start_browser firefox); fi

  local status=0
  "$@" || status=$?
  if [ $status -ne 0 ] && [ $status -ne 77 ]; then
    echo "browsers.sh: logs of the run:" >&2
    tail -n 20 "$PW_BROWSERS_DIR"/*.log >&2 2>/dev/null || true
  fi
  return $status
}

[ $# -gt 0 ] || die "usage: browsers.sh run|start|open|tab|tabs|app|accessibility|windows|click ..."
command=$1; shift
case "$command" in
  run) run "$@" ;;
  start|open|tab|tabs|app|accessibility|windows|click)
    [ -n "${PW_BROWSERS_DIR:-}" ] && [ -n "${PW_HTTP_BASE:-}" ] || die "$command works only inside 'browsers.sh run'"
    case "$command" in
      start) start_browser "$@" ;;
      open) [ $# -eq 2 ] || die "usage: browsers.sh open chromium|firefox URL"; open_window "$@" ;;
      tab) [ $# -eq 2 ] || die "usage: browsers.sh tab chromium|firefox URL"; open_tab "$@" ;;
      tabs) [ $# -eq 1 ] || die "usage: browsers.sh tabs chromium|firefox"; count_tabs "$@" ;;
      app) [ $# -eq 1 ] || die "usage: browsers.sh app URL"; open_app "$@" ;;
      windows) [ -n "${PW_SWAY:-}" ] || die "windows works only with --sway"; sway_windows ;;
      click) [ -n "${PW_SWAY:-}" ] && [ $# -ge 3 ] || die "usage (with --sway): browsers.sh click ID X Y [KEY...]"; sway_click "$@" ;;
      accessibility) case "${1:-}" in on) set_accessibility true ;; off) set_accessibility false ;;
                     *) die "usage: browsers.sh accessibility on|off" ;; esac ;;
    esac ;;
  *) die "unknown command: $command" ;;
esac
