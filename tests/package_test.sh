#!/usr/bin/env bash
# Makes the Debian package and checks what it holds: the program and its
# manual page, the project's version, and dependencies that dpkg-shlibdeps
# computed from the binary. Exits 77 (skipped) where Debian's tools are missing.
# Usage: package_test.sh BUILD_FOLDER VERSION MAKE_RECORDING READS_SOUND(ON|OFF)
set -euo pipefail
build=$1
version=$2
make_recording=$3
reads_sound=${4:-OFF}
for tool in dpkg-deb dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >/dev/null
deb=$(ls "$work"/*.deb)
fail() { echo "$1"; exit 1; }

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort)
[ "$contents" = $'./usr/bin/cas-to-tap\n./usr/share/doc/cas-to-tap/changelog.gz\n./usr/share/doc/cas-to-tap/copyright\n./usr/share/man/man1/cas-to-tap.1.gz' ] ||
    fail "package holds: $contents"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Package)" = cas-to-tap ] || fail "package name"
[ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no section"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
# Read whole, then matched: grep -q stops reading at its first match, and
# under pipefail the writer's broken pipe would fail the test.
description=$(dpkg-deb -f "$deb" Description)
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'Nascom' <<<"$description" || fail "no description"
grep -q 'libc6 (>= ' <<<"$depends" || fail "depends: $depends"
grep -q 'LOAD of an empty name passes over it' <<<"$description" || fail "description: $description"
# Sound files are read through libsndfile, loaded only when one is met:
# recommended, as tapes and dumps are converted without it.
recommends=$(dpkg-deb -f "$deb" Recommends)
if grep -q 'libsndfile' <<<"$depends"; then
    fail "depends: $depends (libsndfile1 is only recommended)"
fi
if [ "$reads_sound" = ON ]; then
    grep -q 'libsndfile1' <<<"$recommends" || fail "recommends: $recommends (no libsndfile1)"
fi

# The packaged program works where it is unpacked.
dpkg-deb -x "$deb" "$work/root"
# It is linked with the C library alone: the math library, a library of
# its own in glibc, is loaded when a sound is first decoded, so that a run
# that decodes none does not map it at its start.
if command -v readelf >/dev/null; then
    needed=$(readelf -d "$work/root/usr/bin/cas-to-tap" | awk '/NEEDED/ { print $NF }')
    if grep -q 'libm\.so' <<<"$needed"; then
        fail "linked with the math library: $needed"
    fi
fi
"$make_recording" 900 > "$work/in.cas"
"$build/cas-to-tap" "$work/in.cas" "$work/built.tap"
"$work/root/usr/bin/cas-to-tap" "$work/in.cas" "$work/packaged.tap"
cmp "$work/built.tap" "$work/packaged.tap"
# lintian, where it is installed: no tag at all, pedantic and experimental
# ones too. Its temporary files go into the work folder, removed with it.
if command -v lintian >/dev/null; then
    mkdir "$work/tmp"
    tags=$(TMPDIR="$work/tmp" lintian --info --display-info --pedantic --display-experimental "$deb" 2>&1 |
        grep -E '^[A-Z]: ' || true)
    [ -z "$tags" ] || fail "lintian: $tags"
    echo "lintian: no tag"
else
    echo "lintian is not installed: not run"
fi
echo "package $(basename "$deb"): ok"
