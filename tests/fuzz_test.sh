#!/usr/bin/env bash
# Runs a fuzzer for a bounded time on a seed corpus made by the recording
# builder. For the recording fuzzer (KIND "recording"), each recording is
# preceded by the byte that sets the size of the pieces it is handed over
# in, and the seeds kept in tests/fuzz_seeds join them: inputs an earlier
# run found worth keeping. For the sound fuzzer (KIND "sound"), a seed is a
# rate byte, a byte that says "play these bytes" with a speed and a level,
# and a recording's first block; one seed is plain samples. What the run
# finds goes to FINDINGS.
# Usage: fuzz_test.sh FUZZER MAKE_RECORDING SECONDS FINDINGS [KIND]
set -euo pipefail
fuzzer=$1
make_recording=$2
seconds=$3
findings=${4:-$PWD/fuzz-findings}
kind=${5:-recording}
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
byte() { printf "\\$(printf '%03o' $(($1 % 256)))"; }
if [ "$kind" = sound ]; then
    max_len=4000
    rate=0
    for how in 1 15 31 129 255; do
        { byte $rate; byte $how; "$make_recording" 8 | tail -c +256 | head -c 600; } > "$work/corpus/seed-$how"
        rate=$((rate + 1))
    done
    { byte 4; byte 0; head -c 4000 /dev/urandom; } > "$work/corpus/seed-samples"
else
    max_len=16000
    piece=0
    for size in 8 100 221 477 600 733 1500 3000 5900; do
        { byte $piece; "$make_recording" "$size"; } > "$work/corpus/seed-$size"
        piece=$((piece + 37))
    done
    cp "$(dirname "$0")"/fuzz_seeds/* "$work/corpus/"
fi
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=$max_len -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work/corpus" \
    > "$work/log" 2>&1 || status=$?
tail -n 20 "$work/log"
# The coverage reached: the edges of the program's code the fuzzer saw.
# Where that code is not instrumented it stays near 20.
coverage=$(grep -oE 'cov: [0-9]+' "$work/log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
echo "fuzz: coverage $coverage edges"
[ "$status" -eq 0 ] || exit "$status"
[ "$coverage" -ge 200 ] || { echo "fuzz: the program's code is not instrumented" >&2; exit 1; }
