#!/usr/bin/env bash
# Installs into a scratch prefix and checks that exactly the program, its
# manual page and its documents land there, and that the installed program
# converts a recording as the built one does.
# The program is installed stripped, but from a Debug build.
# Usage: install_test.sh BUILD_FOLDER MAKE_RECORDING [CONFIG]
set -euo pipefail
build=$1
make_recording=$2
config=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . ! -type d | sort)
expected=$'./bin/cas-to-tap\n./share/doc/cas-to-tap/changelog.gz\n./share/doc/cas-to-tap/copyright\n./share/man/man1/cas-to-tap.1.gz'
if [ "$installed" != "$expected" ]; then
    printf 'installed:\n%s\nexpected:\n%s\n' "$installed" "$expected"
    exit 1
fi
if [ "$config" != Debug ] && command -v readelf >/dev/null && readelf -S "$work/prefix/bin/cas-to-tap" | grep -q '\.symtab'; then
    echo "the installed program is not stripped"
    exit 1
fi
if zcat "$work/prefix/share/man/man1/cas-to-tap.1.gz" | grep -q '@PROJECT_VERSION@'; then
    echo "the installed manual page carries no version"
    exit 1
fi

"$make_recording" 1500 > "$work/in.cas"
"$build/cas-to-tap" "$work/in.cas" "$work/built.tap"
(cd / && "$work/prefix/bin/cas-to-tap" "$work/in.cas" "$work/installed.tap")
cmp "$work/built.tap" "$work/installed.tap"
echo "installed program and manual page: ok"
