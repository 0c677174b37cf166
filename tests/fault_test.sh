#!/usr/bin/env bash
# Fails each file-system call the program makes, one occurrence at a time,
# with strace's fault injection (EIO, and ENOSPC for writes), converting a
# recording into a new output, into an existing one, and into the input
# itself under other names. Whatever fails:
#   - the input stays byte for byte as it was;
#   - status 0 comes only with the exact TAP in place;
#   - any other ending leaves the folder exactly as it was: no temporary
#     file, an existing output intact with its mode;
#   - status 1 comes with one of the program's messages.
# A fault that ends the run in the dynamic loader, before the program's own
# code, is held to the folder and the input alone.
# With MAKE_SOUND, a sound file is checked too, each of its reads failed in
# turn: a sound whose read fails is not decoded as one that ended there.
# Exits 77 (skipped) where strace is missing or cannot trace here.
# Usage: fault_test.sh PROGRAM MAKE_RECORDING [MAKE_SOUND]
set -uo pipefail
program=$(realpath "$1")
make_recording=$2
make_sound=${3:-}

command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }
strace -qq -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace processes here"; exit 77; }

work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
dir=$work/dir
mkdir "$dir"
"$make_recording" 900 > "$work/in.cas"
"$program" "$work/in.cas" "$work/expected.tap" || { echo "the recording does not convert"; exit 1; }

messages=$'Can\'t open input file\nCouldn\'t determine size of file\nInput and output are the same file
Input file too large for a TAP block\nCan\'t open output file\nCan\'t read input file\nCan\'t write output file
Output file is not a TAP file: not replaced (-f replaces it)'

# What the folder holds: every name with its type, mode, link target and
# contents.
snapshot() {
    (cd "$dir" && find . -mindepth 1 -printf '%p %y %m %l\n' | sort &&
        find . -mindepth 1 -type f -print0 | sort -z | xargs -0 -r sha256sum)
}

# Sets up the folder for a scenario and prints the output's name in it.
prepare() {
    rm -rf "$dir"
    mkdir "$dir"
    cp "$work/in.cas" "$dir/in.cas"
    case $1 in
    new) echo out.tap ;;
    existing)
        printf '\005\000\377old\240' > "$dir/out.tap"  # an earlier TAP
        chmod 0640 "$dir/out.tap"
        echo out.tap ;;
    spelled) echo ./in.cas ;;
    hard) ln "$dir/in.cas" "$dir/hard.tap" && echo hard.tap ;;
    soft) ln -s in.cas "$dir/soft.tap" && echo soft.tap ;;
    esac
}

file_calls='open|openat|creat|read|pread64|write|close|lseek|stat|fstat|lstat|newfstatat|statx|'\
'access|faccessat|faccessat2|readlink|readlinkat|rename|renameat|renameat2|unlink|unlinkat|'\
'fchmod|fchown|ftruncate|fsync|fdatasync|getdents64|getxattr|fsetxattr'
failures=0
runs=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the program in the folder with `inject` (empty for none) and checks
# what it left; with a third argument, the failure is one the program must
# see: status 1 is then the only right ending.
run_once() {
    local scenario=$1 inject=$2 must=${3:-} output before status out err
    output=$(prepare "$scenario")
    before=$(snapshot)
    if [ -n "$inject" ]; then
        (cd "$dir" && strace -qq -o /dev/null -e "inject=$inject" "$program" in.cas "$output" \
            >"$work/out" 2>"$work/err")
    else
        (cd "$dir" && "$program" in.cas "$output" >"$work/out" 2>"$work/err")
    fi
    status=$?
    runs=$((runs + 1))
    out=$(cat "$work/out")
    err=$(cat "$work/err")
    local what="$scenario, ${inject:-no fault}: status $status, printed '$out' '$err'"

    cmp -s "$dir/in.cas" "$work/in.cas" || fail "$what: the input changed"
    if [ -n "$must" ] && [ "$status" -ne 1 ]; then
        fail "$what: a failure of the $must went unseen"
    fi
    if [ "$status" -eq 0 ]; then
        [ -z "$out" ] || fail "$what: success printed a message"
        cmp -s "$dir/$output" "$work/expected.tap" || fail "$what: status 0 without the exact TAP"
        [ "$scenario" != existing ] || [ "$(stat -c %a "$dir/out.tap")" = 640 ] ||
            fail "$what: the output lost its mode"
        [ "$(cd "$dir" && find . -mindepth 1 | wc -l)" -eq 2 ] || fail "$what: other files were left: $(ls -A "$dir")"
        return
    fi
    [ "$(snapshot)" = "$before" ] || fail "$what: the folder changed: $(ls -lA "$dir")"
    if [ "$status" -eq 1 ]; then
        # A failed write of the message itself leaves nothing to read.
        if [ -n "$out" ] || [ "${inject%%:*}" != write ]; then
            grep -qxF -- "$out" <<<"$messages" || fail "$what: not one of the messages"
        fi
    elif ! grep -q 'error while loading shared libraries' <<<"$err"; then
        fail "$what: ended with status $status outside the dynamic loader"
    fi
}

for scenario in new existing spelled hard soft; do
    run_once "$scenario" ""
    # Every call the program makes, and how often, in a run without faults.
    output=$(prepare "$scenario")
    # Printing to files as run_once does: the calls made depend on what
    # standard output and error are.
    (cd "$dir" && strace -qq -o "$work/trace" "$program" in.cas "$output" >"$work/out" 2>"$work/err")
    calls=$(sed -n 's/^\([a-z0-9_]*\)(.*/\1/p' "$work/trace" | sort | uniq -c | awk '{ print $2 ":" $1 }')
    # The input's descriptor: its reads must be seen to fail. (The old
    # output is read too, to tell whether it holds the TAP already; where
    # that read fails, the TAP is written as ever.)
    input_fd=$(sed -n 's/^openat(AT_FDCWD, "in\.cas", .*) = \([0-9]*\)$/\1/p' "$work/trace" | head -n 1)
    [ -n "$input_fd" ] || fail "$scenario: the input's opening is not in the trace"

    for call in $calls; do
        name=${call%%:*}
        # File-system calls only: a failed mmap or brk is no fault of a file.
        grep -qxE "$file_calls" <<<"$name" || continue
        for ((when = 1; when <= ${call##*:}; when++)); do
            # The calls whose failure must end the run: the input's reads and
            # status, and the output's status, opening, writes and rename.
            line=$(grep "^$name(" "$work/trace" | sed -n "${when}p")
            must=""
            case $name in
            read) grep -q 'ELF' <<<"$line" || [[ $line != "read($input_fd,"* ]] || must="input's read" ;;
            write | writev) must="output's write" ;;
            rename | renameat | renameat2) must="output's rename" ;;
            openat | open | newfstatat | stat | lstat)
                grep -qE 'in\.cas|out\.tap|hard\.tap|soft\.tap' <<<"$line" && must="$name of a file of the run" ;;
            esac
            run_once "$scenario" "$name:error=EIO:when=$when" "$must"
            [ "$name" != write ] || run_once "$scenario" "$name:error=ENOSPC:when=$when"
        done
    done
done

# An input that reads shorter than it measured, as one emptied while it is
# read: its first read finds the end of the file (the read is skipped, and
# returns 0).
prepare new >/dev/null
before=$(snapshot)
(cd "$dir" && strace -qq -o "$work/trace" "$program" in.cas out.tap >/dev/null 2>&1)
# The recording's first read, past the dynamic loader's reads of libraries.
reads=$(grep -c '^read(' "$work/trace")
when=$((reads - $(grep '^read(' "$work/trace" | grep -vc 'ELF') + 1))
prepare new >/dev/null
(cd "$dir" && strace -qq -o /dev/null -e "inject=read:retval=0:when=$when" "$program" in.cas out.tap \
    >"$work/out" 2>"$work/err")
status=$?
runs=$((runs + 1))
[ "$status" -eq 1 ] && [ "$(cat "$work/out")" = "Can't read input file" ] ||
    fail "input emptied while read: status $status, printed '$(cat "$work/out")'"
[ "$(snapshot)" = "$before" ] || fail "input emptied while read: the folder changed"

# A sound file: every read or seek of it that fails ends the run with
# status 1 and the reason, whatever was heard before it.
if [ -n "$make_sound" ]; then
    "$make_sound" "$work/in.cas" 40 "$work/in.wav" 8000
    strace -qq -o "$work/trace" -e trace=read,lseek "$program" --check "$work/in.wav" >/dev/null 2>&1 ||
        fail "the sound does not check intact"
    for name in read lseek; do
        calls=$(grep -c "^$name(" "$work/trace")
        for ((when = 1; when <= calls; when++)); do
            grep "^$name(" "$work/trace" | sed -n "${when}p" | grep -q 'ELF' && continue
            strace -qq -o /dev/null -e "inject=$name:error=EIO:when=$when" "$program" --check "$work/in.wav" \
                >"$work/out" 2>"$work/err"
            status=$?
            runs=$((runs + 1))
            [ "$status" -eq 1 ] && grep -q 'Input/output error' "$work/err" ||
                fail "sound, $name $when of $calls failed: status $status, printed '$(cat "$work/out")' '$(cat "$work/err")'"
        done
    done
    # A read that finds the end before the size measured (the file shrank
    # while it was read) is a failed read too, never the sound's end.
    calls=$(grep -c "^read(" "$work/trace")
    for ((when = 1; when <= calls; when++)); do
        grep "^read(" "$work/trace" | sed -n "${when}p" | grep -qE 'ELF|= 0$' && continue
        strace -qq -o /dev/null -e "inject=read:retval=0:when=$when" "$program" --check "$work/in.wav" \
            >"$work/out" 2>"$work/err"
        status=$?
        runs=$((runs + 1))
        [ "$status" -eq 1 ] && grep -q 'it ends before the size it was measured at' "$work/err" ||
            fail "sound, read $when of $calls found its end: status $status, printed '$(cat "$work/out")' '$(cat "$work/err")'"
    done
fi

echo "$runs runs, $failures failures"
[ "$failures" -eq 0 ]
