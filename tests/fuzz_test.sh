#!/usr/bin/env bash
# Runs the fuzzer for a bounded time on a seed corpus of recordings made by
# the recording builder, each preceded by the byte that sets the size of
# the pieces it is handed over in.
# The seeds kept in tests/fuzz_seeds join them: inputs an earlier run found
# worth keeping. What this run finds goes to FINDINGS.
# Usage: fuzz_test.sh FUZZER MAKE_RECORDING SECONDS FINDINGS
set -euo pipefail
fuzzer=$1
make_recording=$2
seconds=$3
findings=${4:-$PWD/fuzz-findings}
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
piece=0
for size in 8 100 221 477 600 733 1500 3000 5900; do
    { printf "\\$(printf '%03o' $((piece % 256)))"; "$make_recording" "$size"; } > "$work/corpus/seed-$size"
    piece=$((piece + 37))
done
cp "$(dirname "$0")"/fuzz_seeds/* "$work/corpus/"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=16000 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work/corpus" \
    > "$work/log" 2>&1 || status=$?
tail -n 20 "$work/log"
# The coverage reached: the edges of the converter's code the fuzzer saw.
# Where the converter is not instrumented it stays near 20.
coverage=$(grep -oE 'cov: [0-9]+' "$work/log" | tail -n 1 | grep -oE '[0-9]+' || echo 0)
echo "fuzz: coverage $coverage edges"
[ "$status" -eq 0 ] || exit "$status"
[ "$coverage" -ge 200 ] || { echo "fuzz: the converter's code is not instrumented" >&2; exit 1; }
