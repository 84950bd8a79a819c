#!/usr/bin/env bash
# Sets up the machine, builds the optimised programs and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
build="${QUOR_RUN_BUILD_DIR:-$root/build/release}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUOR_TESTS=OFF -DQUOR_BENCH=OFF -DQUOR_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$root/tools/main-job.sh" "$build" "$@"
