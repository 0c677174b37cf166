#!/usr/bin/env bash
# Runs the sound fuzzer for a bounded time, on seeds that play recordings
# made by the recording builder (a rate byte, then a byte that says "play
# these bytes" with a speed and a level) and one of plain samples. What
# this run finds goes to FINDINGS.
# Usage: fuzz_sound_test.sh FUZZER MAKE_RECORDING SECONDS FINDINGS
set -euo pipefail
fuzzer=$1
make_recording=$2
seconds=$3
findings=${4:-$PWD/fuzz-findings}
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
rate=0
for how in 1 15 31 129 255; do
    # A recording's first bytes after its leader: the prefix and a block.
    { printf "\\$(printf '%03o' $rate)\\$(printf '%03o' $how)"; "$make_recording" 8 | tail -c +256 | head -c 600; } \
        > "$work/corpus/seed-$how"
    rate=$((rate + 1))
done
head -c 4000 /dev/urandom > "$work/corpus/seed-samples"
printf '\004\000' | cat - "$work/corpus/seed-samples" > "$work/corpus/seed-samples-8000"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=4000 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work/corpus" > "$work/log" 2>&1 || status=$?
tail -n 20 "$work/log"
coverage=$(grep -oE 'cov: [0-9]+' "$work/log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
echo "fuzz: coverage $coverage edges"
[ "$status" -eq 0 ] || exit "$status"
[ "$coverage" -ge 200 ] || { echo "fuzz: the decoder's code is not instrumented" >&2; exit 1; }
