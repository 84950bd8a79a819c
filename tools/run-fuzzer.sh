#!/usr/bin/env bash
# run-fuzzer.sh <fuzzer> <work corpus dir> <seconds> [seed corpus dir]
# Runs a libFuzzer target briefly; a crash, leak or timeout fails the test.
set -euo pipefail
fuzzer="$1"; corpus="$2"; seconds="$3"; seeds="${4:-}"
mkdir -p "$corpus"
args=("$corpus")
[[ -n "$seeds" && -d "$seeds" ]] && args+=("$seeds")
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
  -artifact_prefix="$corpus/../" "${args[@]}"
