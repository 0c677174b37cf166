#!/usr/bin/env bash
# Runs the Windows program under wine beside the native one, on the same
# files, and checks that both write the same bytes, print the same messages
# and end with the same status. The Windows program ends its lines in CR LF,
# as Windows consoles expect; the comparison turns CR LF into LF on purpose,
# and checks once that the CR is there. The usage and help name the program
# as it was called, so that name is set aside.
# Exits 77 (skipped) where wine or the native build is missing.
# Usage: windows_test.sh PROGRAM.exe WINE NATIVE_BUILD_FOLDER SOUND_SAMPLES.exe
set -uo pipefail
exe=$(realpath "$1")
wine=$2
native_build=$3
samples_exe=$(realpath "$4")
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

# Wine 8 itself fails, now and then (about one run in a hundred under
# load), as a program that has read a sound ends: the process's end races
# the threads of Media Foundation's that are ending too, and the wine
# loader dies of SIGSEGV (status 139) or says "wine client error", after
# the program has done all it does. A fault of the Windows program's own
# ends it with an exception's status instead, so only these are run
# again; how often is said at the end.
wine_crashes=0
wine_crashed() {  # STATUS [STANDARD_ERROR_FILE]
    [ "$1" -eq 139 ] || { [ $# -gt 1 ] && grep -q '^wine client error:' "$2"; } || return 1
    wine_crashes=$((wine_crashes + 1))
    [ "$wine_crashes" -le 20 ]
}

# Runs both programs with the arguments given, in fresh copies of the
# folder, and compares status, standard output, standard error and the
# files left.
compare() {
    local what="$*" side status
    for side in native windows; do
        while :; do
            rm -rf "$work/$side"
            mkdir "$work/$side"
            cp -r "$work"/*.cas "$work/$side/" 2>/dev/null
            printf '\005\000\377old\240' > "$work/$side/old.tap"  # an earlier TAP
            if [ "$side" = native ]; then
                (cd "$work/$side" && "$native" "$@" >../out.$side 2>../err.$side)
            else
                (cd "$work/$side" && "$wine" "$exe" "$@" >../out.$side 2>../err.$side)
            fi
            status=$?
            [ "$side" = windows ] && wine_crashed $status err.$side || break
        done
        echo $status > "$work/status.$side"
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

# Standard input, `-`, is read as a stream to its end, as it is: many.cas
# holds bytes 1A, which end a stream read as text.
compare_piped() {  # FILE
    local side status
    for side in native windows; do
        rm -f piped.$side.tap
        if [ "$side" = native ]; then
            cat "$1" | "$native" - piped.$side.tap >out.$side 2>&1
            status=$?
        else
            while cat "$1" | "$wine" "$exe" - piped.$side.tap >out.$side 2>&1; status=$?
                wine_crashed $status out.$side; do rm -f piped.$side.tap; done
        fi
        echo $status >> out.$side
    done
    [ "$(tr -d '\r' < out.windows)" = "$(cat out.native)" ] ||
        fail "$1 through a pipe: '$(cat out.native)' natively, '$(cat out.windows)' on Windows"
    cmp -s piped.native.tap piped.windows.tap || fail "$1 through a pipe: the TAPs differ"
}
compare_piped three.cas
compare_piped many.cas

# A device is written in place, as /dev/null is natively.
mkdir device && cp three.cas device/
(cd device && "$wine" "$exe" three.cas NUL > ../out.device 2>&1)
status=$?
[ "$status" -eq 0 ] && [ ! -s out.device ] || fail "NUL: status $status, printed '$(cat out.device)'"
[ "$(ls -A device)" = three.cas ] || fail "NUL: files were left: $(ls -A device)"

# Sound files, through Media Foundation (under wine, its GStreamer plugins:
# Debian's gstreamer1.0-plugins-base and -good): the sound the project's
# encoder makes, and the same sound in the other kinds of WAV and in FLAC,
# give the same tape, messages and status as natively. A sound cut short,
# or only a header, too; a file that is no sound is refused by both, each
# with its library's reason.
make_sound=$native_build/tests/make-sound
if [ -x "$make_sound" ]; then
    mkdir sounds
    "$make_sound" three.cas 40 sounds/three.wav
    "$make_sound" many.cas 70 sounds/many.wav 22050
    if command -v sox >/dev/null; then
        sox sounds/three.wav -e unsigned -b 8 sounds/u8.wav
        sox sounds/three.wav -b 24 sounds/s24.wav
        sox sounds/three.wav -e signed -b 32 sounds/s32.wav
        sox sounds/three.wav -e float -b 32 sounds/f32.wav
        sox sounds/three.wav -e float -b 64 sounds/f64.wav
        sox sounds/three.wav -c 2 sounds/stereo.wav
        sox sounds/three.wav -c 3 -b 24 sounds/extensible.wav  # WAVE_FORMAT_EXTENSIBLE
        sox sounds/three.wav sounds/three.flac
        sox sounds/three.wav -b 24 sounds/three24.flac
        # A kind told by the library, not by its first bytes: the tape
        # alone is compared, as two decoders of MP3 need not agree on
        # every sample.
        sox sounds/three.wav lossy.mp3 || fail "sox cannot write MP3 (Debian: libsox-fmt-mp3)"
    else
        echo "sox is not installed: the other kinds of WAV and FLAC are not tried"
    fi
    # RF64: the same samples, their sizes in a ds64 chunk (make-sound's
    # header is 44 bytes: RIFF, fmt and data).
    little_endian() {  # VALUE BYTES
        local i
        for ((i = 0; i < $2; i++)); do printf "\\$(printf %03o $((($1 >> (8 * i)) & 255)))"; done
    }
    data_bytes=$(($(stat -c %s sounds/three.wav) - 44))
    {
        printf 'RF64\377\377\377\377WAVEds64'
        little_endian 28 4
        little_endian $((data_bytes + 36 + 36)) 8
        little_endian $data_bytes 8
        little_endian $((data_bytes / 2)) 8
        little_endian 0 4
        head -c 36 sounds/three.wav | tail -c 24
        printf 'data\377\377\377\377'
        tail -c +45 sounds/three.wav
    } > sounds/rf64.wav
    head -c 100000 sounds/three.wav > sounds/cut.wav
    head -c 44 sounds/three.wav > sounds/header.wav
    printf 'RIFF\044\000\000\000WAVEjunk' > sounds/nosound.wav
    # The samples read, to the bit, on both passes over each sound.
    for sound in $(cd sounds && ls | grep -v nosound); do
        "$native_build/tests/sound-samples" "sounds/$sound" samples.native
        while "$wine" "$samples_exe" "sounds/$sound" samples.windows 2>err.samples; status=$?
            wine_crashed $status err.samples; do :; done
        [ "$status" -eq 0 ] && cmp -s samples.native samples.windows ||
            fail "$sound: the samples differ from the native build's"
        compare "../sounds/$sound" out.tap
    done
    [ ! -e lossy.mp3 ] || compare ../lossy.mp3 out.tap
    compare --check $(cd sounds && ls | grep -v nosound | sed 's|^|../sounds/|')
    compare --scan ../sounds/three.wav out.tap
    compare_piped sounds/three.wav  # held, and decoded from memory
    for side in native windows; do
        if [ "$side" = native ]; then
            "$native" sounds/nosound.wav nosound.$side.tap >out.$side 2>err.$side
        else
            while "$wine" "$exe" sounds/nosound.wav nosound.$side.tap >out.$side 2>err.$side; status=$?
                wine_crashed $status err.$side; do :; done
            (exit $status)
        fi
        echo $? >> out.$side
    done
    [ "$(tr -d '\r' < out.windows)" = "$(cat out.native)" ] && [ ! -e nosound.windows.tap ] &&
        grep -q 'nosound.wav: Media Foundation' err.windows ||
        fail "no sound: '$(cat out.native)' '$(cat err.native)' natively, '$(cat out.windows)' '$(cat err.windows)' on Windows"
else
    echo "no make-sound in $native_build (built with libsndfile): sound files are not tried"
fi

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

[ "$wine_crashes" -eq 0 ] || echo "wine itself failed at the end of $wine_crashes runs, which were run again"
[ "$wine_crashes" -le 20 ] || fail "wine itself failed more than 20 times"
echo "$failures failures"
[ "$failures" -eq 0 ]
