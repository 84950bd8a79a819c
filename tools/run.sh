#!/usr/bin/env bash
# Sets up the machine, builds the optimised programs the main job runs (and the
# libraries and resources they need, not the whole tree) and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
[[ "${QUOR_FETCH_MODELS:-1}" == 0 ]] || "$root/tools/fetch-models.sh"
build="${QUOR_RUN_BUILD_DIR:-$root/build/release}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
jobs="${QUOR_JOBS:-$(nproc)}"
# The same compiler, by the same name, as the optimised build of tools/test.sh:
# ccache then gives that build these objects.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DQUOR_TESTS=OFF -DQUOR_BENCH=OFF -DQUOR_FUZZ=OFF >/dev/null
# The build shows as one progress line; its whole output is kept in a log
# and printed only when it fails.
log="$build/build.log"
status=0
# What tools/main-job.sh starts: the relay, the plug-in and its camera host, the
# demonstration catalogue, the application with its lens and licence page, the
# window probe and lens-fetch, the core resources they read, and the model
# converter the set-up runs after the build.
targets=(QuorAssistantServiceServer QuorCameraPlugin camera-host demo-catalogue QuorCamera
  QuorCamera-retouch-lens QuorCamera-licenses quor_core_resources window-probe lens-fetch
  zavavid_convert_model)
: > "$log"  # the progress below reads this build's lines only
NINJA_STATUS="[%f/%t] " cmake --build "$build" -j "$jobs" --target "${targets[@]}" >"$log" 2>&1 &
build_pid=$!
while kill -0 "$build_pid" 2>/dev/null; do
  progress="$(grep -o '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 1 || true)"
  printf '\rBuilding %s ' "${progress:-...}"
  sleep 0.5
done
wait "$build_pid" || status=$?
if [[ $status -ne 0 ]]; then
  printf '\rThe build failed:\n'
  cat "$log"
  exit "$status"
fi
printf '\rBuilt %s (log: %s)\n' "$build" "$log"
"$root/tools/convert-models.sh" "$build"
exec "$root/tools/main-job.sh" "$build" "$@"
