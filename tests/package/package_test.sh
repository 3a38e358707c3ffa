#!/usr/bin/env bash
# Builds the two Debian packages from a build folder, checks them with lintian, and runs the
# unpacked program from a read-only root as an ordinary user under Xvfb.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

work=$(mktemp -d /tmp/pw-package.XXXXXX)
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

echo "== packages"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
program_deb=$(ls "$work"/out/popwarden_*.deb)
server_deb=$(ls "$work"/out/popwarden-server_*.deb)
for deb in "$program_deb" "$server_deb"; do
  echo "-- $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends
done

echo "== contents"
program_files=$(dpkg-deb -c "$program_deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}')
server_files=$(dpkg-deb -c "$server_deb" | awk '{print $6}')
expect() { # description, command...
  local what=$1; shift
  "$@" || { echo "FAIL: $what" >&2; exit 1; }
}
has() { grep -qx -- "$2" <<<"$1"; }
has_line() { grep -q -- "$2" <<<"$1"; }
expect "the browser stand-in is not shipped" bash -c '! grep -q "/iexplore" <<<"$1"' _ "$program_files"
expect "shipped files in /usr/share/popwarden" has "$program_files" "./usr/share/popwarden/popwarden.ini"
expect "the sounds are shipped" has "$program_files" "./usr/share/popwarden/Sounds/Kill.wav"
expect "the balloon sound is shipped" has "$program_files" "./usr/share/popwarden/Sounds/balloon.wav"
expect "the program folder links to them" has "$program_files" "./usr/lib/popwarden/help -> ../../share/popwarden/help"
expect "AppStream data" has "$program_files" "./usr/share/metainfo/org.popwarden.Popwarden.metainfo.xml"
expect "the deployment guide" has "$server_files" "./usr/share/doc/popwarden-server/DEPLOY.md"
expect "the admin command's own page" has "$server_files" "./usr/share/man/man8/popwarden-server-admin.8.gz"
expect "recommends what real browsers and the keyring need" \
  has_line "$(dpkg-deb --field "$program_deb" Recommends)" "at-spi2-core, gnome-keyring"
expect "the server suggests PostgreSQL" has_line "$(dpkg-deb --field "$server_deb" Suggests)" "postgresql"
expect "the server's description names PostgreSQL" has_line "$(dpkg-deb --field "$server_deb" Description)" "PostgreSQL"
expect "no made-up Homepage" test -z "$(dpkg-deb --field "$program_deb" Homepage)"
# The browser bridge: the host beside the program, its manifests naming it where the browsers
# look, the Chromium one a conffile; the extension where each browser loads it.
chromium_manifest=./etc/chromium/native-messaging-hosts/org.popwarden.bridge.json
firefox_manifest=./usr/lib/mozilla/native-messaging-hosts/org.popwarden.bridge.json
expect "the bridge's host in the program folder" has "$program_files" "./usr/lib/popwarden/popwarden-bridge"
expect "Chromium's host manifest" has "$program_files" "$chromium_manifest"
expect "Firefox's host manifest" has "$program_files" "$firefox_manifest"
manifest() { dpkg-deb --fsys-tarfile "$program_deb" | tar -xO "$1"; }
check_manifest() { # FILE KEY VALUE
  python3 -c 'import json, sys
m = json.load(sys.stdin)
sys.exit(not (m["name"] == "org.popwarden.bridge" and m["type"] == "stdio"
              and m["path"] == "/usr/lib/popwarden/popwarden-bridge" and m[sys.argv[1]] == [sys.argv[2]]))' "$2" "$3" \
    < <(manifest "$1")
}
expect "Chromium's manifest allows the extension's id" check_manifest "$chromium_manifest" allowed_origins \
  "chrome-extension://$(cat "$source_dir/bridge/extension/chromium/ID")/"
expect "Firefox's manifest allows the extension" check_manifest "$firefox_manifest" allowed_extensions \
  "popwarden-bridge@popwarden.org"
expect "Chromium's manifest is a conffile" \
  bash -c 'dpkg-deb --ctrl-tarfile "$1" | tar -xO ./conffiles | grep -qx /etc/chromium/native-messaging-hosts/org.popwarden.bridge.json' \
  _ "$program_deb"
if [ -f "$source_dir/bridge/extension/CMakeLists.txt" ]; then
  expect "the Chromium extension" has "$program_files" "./usr/share/chromium/extensions/popwarden-bridge/manifest.json"
  expect "the Firefox extension" has "$program_files" \
    "./usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/popwarden-bridge@popwarden.org/manifest.json"
fi

echo "== lintian"
# A package built from the source tree has a native changelog (its first entry closes no bug);
# nothing else may be reported.
allowed='initial-upload-closes-no-bugs'
lintian_status=0
for deb in "$program_deb" "$server_deb"; do
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  if grep -E '^[EW]: ' "$work/lintian.txt" | grep -vE ": ($allowed)( |$)" | grep -q .; then lintian_status=1; fi
done
[ $lintian_status -eq 0 ] || { echo "lintian reported more than the native changelog" >&2; exit 1; }

echo "== server unit"
if command -v systemd-analyze >/dev/null; then
  unit_root="$work/unit-root"
  dpkg-deb -x "$server_deb" "$unit_root"
  # Verified with the host's units, the program path pointing into the unpacked package.
  unit="$unit_root/usr/lib/systemd/system/popwarden-server.service"
  mkdir -p "$work/verify"
  sed "s#/usr/bin/popwarden-server#$unit_root/usr/bin/popwarden-server#" "$unit" >"$work/verify/popwarden-server.service"
  # The man pages it checks are the unpacked package's.
  MANPATH="$unit_root/usr/share/man" SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$work/verify/popwarden-server.service" >"$work/verify.txt" 2>&1 || true
  cat "$work/verify.txt"
  # Without a running systemd (containers, CI) the bus is missing: that alone is no finding.
  if grep -v -e 'Failed to connect to bus' -e 'System has not been booted with systemd' -e '^$' \
       "$work/verify.txt" | grep -q .; then
    echo "systemd-analyze found problems in the unit" >&2; exit 1
  fi
  grep -q '^DynamicUser=yes' "$unit"
  grep -q '^StateDirectory=popwarden-server' "$unit"
  grep -q '^Documentation=man:popwarden-server(1)' "$unit"
  # Sandboxed as Debian's own network daemons are: "OK" (2.0 or less) in systemd's own figure.
  exposure=$(systemd-analyze security --offline=true "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  echo "exposure: $exposure"
  if [ -n "$exposure" ] && awk -v e="$exposure" 'BEGIN { exit !(e > 2.0) }'; then
    echo "the unit's exposure $exposure is above 2.0" >&2; exit 1
  fi
fi
# The service listens on this computer alone until the administrator's settings file says more.
conf="$work/unit-root/etc/popwarden-server/popwarden-server.conf"
[ -d "$work/unit-root" ] || dpkg-deb -x "$server_deb" "$work/unit-root"
grep -qx 'address = 127.0.0.1' "$conf"
dpkg-deb --ctrl-tarfile "$server_deb" | tar -xO ./conffiles | grep -qx /etc/popwarden-server/popwarden-server.conf

runner=()
if [ "$(id -u)" -eq 0 ]; then
  id pwtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin pwtest
  runner=(runuser -u pwtest --)
fi
# A package unpacked into a read-only root, and a home of the ordinary user's.
read_only_root() { # DEB DIR
  dpkg-deb -x "$1" "$2"
  chmod -R a-w "$2"
}
user_home() { # DIR
  mkdir -p "$1"
  [ ${#runner[@]} -eq 0 ] || chown pwtest "$1"
}
as_user() { # HOME command...
  local home=$1
  shift
  "${runner[@]}" env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"
}
# The ordinary user may not reach the source tree or the build: it runs copies of the scripts,
# and of the browser stand-in (a test tool, not shipped).
cp "$source_dir/tests/e2e/run-xvfb.sh" "$here/installed_program_test.sh" "$here/installed_server_test.sh" \
  "$here/first_start_and_remove_test.sh" "$here/focused.py" "$source_dir/scripts/xshot.py" "$build/bin/iexplore" \
  "$work/"
chmod 755 "$work"/*.sh "$work"/*.py "$work/iexplore"

echo "== installed program from a read-only root"
read_only_root "$program_deb" "$work/root"
user_home "$work/home"
as_user "$work/home" "$work/run-xvfb.sh" --wm openbox "$work/installed_program_test.sh" "$work/root" "$work/home" \
  "$work/iexplore"

echo "== the bridge's host from the read-only root"
# No program and no browser: it says so in a native message and ends when its input does.
as_user "$work/home" "$work/root/usr/lib/popwarden/popwarden-bridge" </dev/null >"$work/bridge.out"
grep -q '"program":false' "$work/bridge.out" || { echo "the host did not say there is no program" >&2; exit 1; }

echo "== installed server run by hand"
read_only_root "$server_deb" "$work/server-root"
user_home "$work/server-home"
as_user "$work/server-home" "$work/installed_server_test.sh" "$work/server-root" "$work/server-home"

echo "== install, first start, apt-get remove, the next login"
"$work/first_start_and_remove_test.sh" "$program_deb" "$work"
