#!/usr/bin/env bash
# run-fuzz.sh TARGET CORPUS WORKDIR RUNS: one short deterministic run of a
# robustness target over its committed seed corpus. New inputs the fuzzer
# finds go to WORKDIR (emptied first), never into the committed corpus.
set -euo pipefail
target=$1 corpus=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work"
exec "$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work" "$corpus"
