#!/usr/bin/env bash
# Runs the Windows program under wine beside the native one, on the same
# files, and checks that both write the same bytes, print the same messages
# and end with the same status. The Windows program ends its lines in CR LF,
# as Windows consoles expect; the comparison turns CR LF into LF on purpose,
# and checks once that the CR is there. The usage and help name the program
# as it was called, so that name is set aside.
# Exits 77 (skipped) where wine or the native build is missing.
# Usage: windows_test.sh PROGRAM.exe WINE NATIVE_BUILD_FOLDER
set -uo pipefail
exe=$(realpath "$1")
wine=$2
native_build=$3
native=$native_build/cas-to-tap
make_recording=$native_build/tests/make-recording

[ -x "$wine" ] || { echo "skipped: wine is not installed ($wine)"; exit 77; }
[ -x "$native" ] && [ -x "$make_recording" ] ||
    { echo "skipped: no native build in $native_build to compare with"; exit 77; }
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix} WINEDEBUG=-all
# The first run makes the prefix and says so; the runs compared come after.
"$wine" "$exe" --version >/dev/null 2>&1 || { echo "wine cannot run the program"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

"$make_recording" > sample.cas
"$make_recording" 8 > one.cas
"$make_recording" 600 > three.cas
"$make_recording" 5900 > many.cas
"$make_recording" 733 > full.cas
cp three.cas damaged.cas
printf '\x00' | dd of=damaged.cas bs=1 seek=600 conv=notrunc 2>/dev/null
: > empty.cas
head -c 306 /dev/zero | tr '\0' 'B' > short.cas
head -c 71215 /dev/zero > big.cas
mkdir folder.cas
# A folder of recordings, walked by -d: its name ends .cas so that every
# run's copy of the folder carries it.
mkdir -p tree.cas/sub
cp three.cas tree.cas/nhp-a.cas && cp many.cas tree.cas/sub/nhp-b.cas && echo notes > tree.cas/notes.txt

# Runs both programs with the arguments given, in fresh copies of the
# folder, and compares status, standard output, standard error and the
# files left.
compare() {
    local what="$*" side status
    for side in native windows; do
        rm -rf "$work/$side"
        mkdir "$work/$side"
        cp -r "$work"/*.cas "$work/$side/" 2>/dev/null
        printf '\005\000\377old\240' > "$work/$side/old.tap"  # an earlier TAP
        if [ "$side" = native ]; then
            (cd "$work/$side" && "$native" "$@" >../out.$side 2>../err.$side)
        else
            (cd "$work/$side" && "$wine" "$exe" "$@" >../out.$side 2>../err.$side)
        fi
        echo $? > "$work/status.$side"
    done
    cmp -s status.native status.windows || fail "$what: status $(cat status.native) natively, $(cat status.windows) on Windows"
    for stream in out err; do
        tr -d '\r' < "$stream.windows" > "$stream.windows.lf"
        cmp -s "$stream.native" "$stream.windows.lf" ||
            fail "$what: standard $stream: '$(cat "$stream.native")' natively, '$(cat "$stream.windows.lf")' on Windows"
    done
    diff -r native windows >/dev/null || fail "$what: the files differ: $(diff -rq native windows)"
}

for cas in sample one three many full damaged empty short; do
    compare "$cas.cas" out.tap
done
compare three.cas old.tap                 # an existing output, replaced
compare three.cas out.tap ignored         # a third argument
compare missing.cas out.tap
compare folder.cas out.tap
compare big.cas out.tap
compare three.cas three.cas               # the same file
compare three.cas ./three.cas
compare three.cas no/such/folder/out.tap
compare --check sample.cas many.cas
compare --check damaged.cas empty.cas missing.cas
compare --version
compare -V
compare three.cas --scan out.tap --header  # options after the names
compare -d. --scan --header tree.cas       # a tree, its folders made again
compare --directory=. --decode tree.cas

# Standard input, `-`, is read as a stream to its end.
for side in native windows; do
    if [ "$side" = native ]; then
        cat three.cas | "$native" - piped.$side.tap >out.$side 2>&1
    else
        cat three.cas | "$wine" "$exe" - piped.$side.tap >out.$side 2>&1
    fi
    echo $? >> out.$side
done
[ "$(tr -d '\r' < out.windows)" = "$(cat out.native)" ] ||
    fail "a pipe: '$(cat out.native)' natively, '$(cat out.windows)' on Windows"
cmp -s piped.native.tap piped.windows.tap || fail "a pipe: the TAPs differ"

# A device is written in place, as /dev/null is natively.
mkdir device && cp three.cas device/
(cd device && "$wine" "$exe" three.cas NUL > ../out.device 2>&1)
status=$?
[ "$status" -eq 0 ] && [ ! -s out.device ] || fail "NUL: status $status, printed '$(cat out.device)'"
[ "$(ls -A device)" = three.cas ] || fail "NUL: files were left: $(ls -A device)"

# A sound file is told apart, and refused: this build reads no audio.
printf 'RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\104\254\000\000\210\130\001\000\002\000\020\000data\000\000\000\000' > tone.wav
"$wine" "$exe" tone.wav tone.tap > out.sound 2> err.sound
status=$?
[ "$status" -eq 1 ] && [ "$(tr -d '\r' < out.sound)" = "Can't decode input file" ] &&
    grep -q 'tone.wav: this build reads no audio' err.sound && [ ! -e tone.tap ] ||
    fail "a sound file: status $status, printed '$(cat out.sound)' '$(cat err.sound)'"

# Wildcards are expanded as a Linux shell would, and the usage names the
# program by its base name.
mkdir globbed && cp three.cas globbed/one.cas && cp three.cas globbed/two.cas
(cd globbed && "$wine" "$exe" --check '*.cas' > ../out.glob 2>&1)
[ "$(grep -c ': intact' out.glob)" -eq 2 ] || fail "wildcards: '$(cat out.glob)'"
"$wine" "$exe" > usage.base
grep -q '^Usage: cas-to-tap \[Nascom CAS file\]' usage.base || fail "usage names: '$(head -1 usage.base)'"

# The usage and the help, less the program's name.
"$wine" "$exe" > usage.windows
[ $? -eq 1 ] || fail "usage: not status 1"
grep -qE '^Usage: .*cas-to-tap(\.exe)? \[Nascom CAS file\] \[Spectrum TAP file\]'$'\r''$' usage.windows ||
    fail "usage: '$(cat usage.windows)'"
"$wine" "$exe" --help | tr -d '\r' | grep -v 'cas-to-tap' > help.windows
"$native" --help | grep -v 'cas-to-tap' > help.native
cmp -s help.native help.windows || fail "help differs"

echo "$failures failures"
[ "$failures" -eq 0 ]
