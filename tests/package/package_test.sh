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

echo "== lintian"
lintian_status=0
for deb in "$program_deb" "$server_deb"; do
  # Run as an ordinary user where possible: lintian refuses nothing as root, but says so.
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
  cat "$work/lintian.txt"
  if grep -q '^E: ' "$work/lintian.txt"; then lintian_status=1; fi
done
[ $lintian_status -eq 0 ] || { echo "lintian found errors" >&2; exit 1; }

echo "== server unit"
if command -v systemd-analyze >/dev/null; then
  unit_root="$work/unit-root"
  dpkg-deb -x "$server_deb" "$unit_root"
  # Verified with the host's units, the program path pointing into the unpacked package.
  unit="$unit_root/usr/lib/systemd/system/popwarden-server.service"
  mkdir -p "$work/verify"
  sed "s#/usr/bin/popwarden-server#$unit_root/usr/bin/popwarden-server#" "$unit" >"$work/verify/popwarden-server.service"
  SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$work/verify/popwarden-server.service" >"$work/verify.txt" 2>&1 || true
  cat "$work/verify.txt"
  # Without a running systemd (containers, CI) the bus is missing: that alone is no finding.
  if grep -v -e 'Failed to connect to bus' -e 'System has not been booted with systemd' -e '^$' \
       "$work/verify.txt" | grep -q .; then
    echo "systemd-analyze found problems in the unit" >&2; exit 1
  fi
  grep -q '^DynamicUser=yes' "$unit"
  grep -q '^StateDirectory=popwarden-server' "$unit"
fi

echo "== installed program from a read-only root"
root="$work/root"
dpkg-deb -x "$program_deb" "$root"
chmod -R a-w "$root"
home="$work/home"
mkdir -p "$home"

runner=()
if [ "$(id -u)" -eq 0 ]; then
  id pwtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin pwtest
  chown pwtest "$home"
  runner=(runuser -u pwtest --)
fi
# The ordinary user may not reach the source tree: it runs copies of the two scripts.
cp "$source_dir/tests/e2e/run-xvfb.sh" "$here/installed_program_test.sh" "$work/"
chmod 755 "$work/run-xvfb.sh" "$work/installed_program_test.sh"
"${runner[@]}" env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
  "$work/run-xvfb.sh" --wm openbox "$work/installed_program_test.sh" "$root" "$home"
