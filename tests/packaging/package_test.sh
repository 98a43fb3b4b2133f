#!/usr/bin/env bash
# The Debian package as a user gets it:
#
#   tests/packaging/package_test.sh DEB EXAMPLE_WAV
#
# installs DEB with dpkg into a scratch root whose package database is a copy
# of this machine's (so its Depends are checked against what is really
# installed, and nothing lands in this machine's /usr), renders a file with
# the installed renderer, finds and runs the installed plugin through lilv
# (LV2_PATH pointing into the scratch root), checks lintian's verdict, and
# purges the package again, which must leave no file behind.
set -euo pipefail

deb=$(realpath "$1")
voice=$(realpath "$2")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

# dpkg complains about every package of the copied database whose file list
# the scratch root lacks; only its other messages matter.
scratch_dpkg() {
  local log="$root.dpkg.log" status=0
  dpkg --root="$root" --log=/dev/null "$@" >"$log" 2>&1 || status=$?
  grep -v "files list file for package .* missing" "$log" >&2 || true
  rm -f "$log"
  return $status
}

mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"

echo "== install $(basename "$deb")"
scratch_dpkg -i "$deb" || fail "dpkg could not install the package"
dpkg --root="$root" -s throngwell 2>/dev/null | grep -qx 'Status: install ok installed' || fail "not installed"

# Every file is where the guide says, and nowhere else.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
expected=(
  usr/bin/throngwell
  "usr/lib/$multiarch/throngwell/ThrongwellX42.so"
  usr/lib/lv2/throngwell.lv2/manifest.ttl usr/lib/lv2/throngwell.lv2/throngwell.ttl
  usr/lib/lv2/throngwell.lv2/presets.ttl usr/lib/lv2/throngwell.lv2/throngwell.so
  usr/lib/lv2/throngwell.lv2/throngwell_ui.so
  usr/share/man/man1/throngwell.1.gz
  usr/share/doc/throngwell/copyright usr/share/doc/throngwell/changelog.Debian.gz
  usr/share/doc/throngwell/user-guide.md
  usr/share/doc/throngwell/examples/pipewire/throngwell-choir.conf
)
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "missing /$f"; done
stray=$(dpkg --root="$root" -L throngwell 2>/dev/null | while read -r f; do
          [ -d "$root$f" ] && continue
          case "$f" in
            /usr/bin/* | /usr/lib/lv2/throngwell.lv2/* | "/usr/lib/$multiarch/throngwell/"* | /usr/share/man/man1/* | \
            /usr/share/doc/throngwell/*) ;;
            *) echo "$f" ;;
          esac
        done)
[ -z "$stray" ] || fail "files outside the layout: $stray"

echo "== the installed renderer"
# Its effect library is the installed private one, found through RUNPATH.
lib=$(ldd "$root/usr/bin/throngwell" | sed -n 's/.*ThrongwellX42.so => \([^ ]*\).*/\1/p')
[ "$(realpath "$lib")" = "$root/usr/lib/$multiarch/throngwell/ThrongwellX42.so" ] || fail "the renderer loads '$lib'"
"$root/usr/bin/throngwell" --version
"$root/usr/bin/throngwell" render "$voice" "$root/choir.wav" --preset 'Full choir'
[ -s "$root/choir.wav" ] || fail "no rendered file"

echo "== the installed plugin"
export LV2_PATH="$root/usr/lib/lv2"
lv2ls | grep -qx urn:throngwell:lv2:throngwell || fail "lv2ls does not find the plugin in $LV2_PATH"
lv2info urn:throngwell:lv2:throngwell | grep -q 'Author: *Throngwell developers' || fail "lv2info shows no maker"
lv2apply -i "$voice" -o "$root/lv2.wav" urn:throngwell:lv2:throngwell || fail "lv2apply could not run the plugin"
[ -s "$root/lv2.wav" ] || fail "lv2apply wrote nothing"

if command -v lintian >/dev/null; then
  echo "== lintian"
  verdict=$(lintian --allow-root "$deb" 2>&1 || true)
  printf '%s\n' "$verdict"
  ! printf '%s\n' "$verdict" | grep -q '^E:' || fail "lintian reports errors"
fi

echo "== purge"
scratch_dpkg --purge throngwell || fail "dpkg could not remove the package"
! dpkg --root="$root" -s throngwell >/dev/null 2>&1 || fail "still registered after the purge"
left=$(find "$root" -path "$root/var" -prune -o \( -type f -o -type l \) -print | grep -v -e '/choir.wav$' -e '/lv2.wav$' || true)
[ -z "$left" ] || fail "the purge left files: $left"
[ ! -e "$root/usr/lib/lv2/throngwell.lv2" ] || fail "the purge left the bundle's folder"
echo "package_test: ok"
