#!/usr/bin/env bash
# Builds the Debian binary package from a configured and built tree whose
# install prefix is /usr:
#
#   tools/package/make_deb.sh BUILD_DIR OUT_DIR
#
# The package holds exactly what `cmake --install` puts under /usr (stripped),
# with the manual page and the changelog compressed as Debian wants, and a
# Depends field that dpkg-shlibdeps computes from the binaries. Prints the
# path of the .deb it wrote.
set -euo pipefail

build=$(realpath "$1")
out=$(realpath "$2")
src=$(realpath "$(dirname "$0")/../..")

# The package's identity, as CMake configured it.
field() { sed -n "s/^$1=//p" "$build/package/identity"; }
name=throngwell
upstream=$(field version)
version="$upstream-1"
maintainer="$(field maintainer_name) <$(field maintainer_email)>"
homepage=$(field homepage)
arch=$(dpkg --print-architecture)
[ "$(field prefix)" = /usr ] || { echo "make_deb: $build is configured for $(field prefix), not /usr" >&2; exit 1; }

# dpkg-shlibdeps wants a source tree: a debian/ folder with a control file,
# and the package's files under debian/<package>/ (so that the private
# library counts as part of this package, not as a missing dependency).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/debian/$name"
DESTDIR="$stage" cmake --install "$build" --strip >/dev/null

# Dates come from the commit, so that one commit gives the same package.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}
doc="$stage/usr/share/doc/$name"
gzip -9n "$stage/usr/share/man/man1/throngwell.1"
cat >"$work/changelog" <<CHANGES
$name ($version) unstable; urgency=medium

  * Release $upstream: the renderer, the LV2 plugin and its editor.

 -- $maintainer  $(date -u -R -d "@$epoch")
CHANGES
gzip -9n -c "$work/changelog" >"$doc/changelog.Debian.gz"

mkdir -p "$stage/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/debian/control"
mapfile -t elves < <(find "$stage/usr" -type f \( -name '*.so' -o -path '*/bin/*' \) | sort)
# What dh_strip also drops: the compilers' version strings.
strip --remove-section=.comment --remove-section=.note "${elves[@]}"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"${elves[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')

size=$(du -k -s --apparent-size "$stage/usr" | cut -f1)
cat >"$stage/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $size
Depends: $depends
Suggests: jalv, lilv-utils, pipewire-bin
Enhances: ardour, carla, jalv
Section: sound
Priority: optional
Homepage: $homepage
Description: ensemble effect that turns a solo voice into a choir
 Throngwell makes up to 32 clone voices of a solo take, each with its own
 delay, vibrato and slow swells of loudness, sung in a unison, an
 octave-down bass and an octave-up alto section, spread across the stereo
 field and mixed with the dry solo.
 .
 This package holds the LV2 plugin with its X11 editor, for hosts such as
 Ardour, Carla, jalv and PipeWire's filter-chain, and the throngwell
 command-line renderer, which turns a sound file into an ensemble file.
CONTROL
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod go-w {} +
find "$stage/usr/lib" -type f -name '*.so' -exec chmod 0644 {} +
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$out"
deb="$out/${name}_${version}_${arch}.deb"
SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
