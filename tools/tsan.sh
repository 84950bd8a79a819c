#!/usr/bin/env bash
# Builds everything with ThreadSanitizer into build/tsan and runs the CTest
# suite under it. Not part of tools/test.sh: it is slow and meant to be run by
# hand when threading code changes. Extra args go to ctest (e.g. -R Dispatch).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUOR_TSAN_BUILD_DIR:-$root/build/tsan}"
jobs="${QUOR_TSAN_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
flags="-fsanitize=thread -O1 -g"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DQUOR_SANITIZE=OFF -DQUOR_TESTS=ON -DQUOR_FUZZ=OFF -DQUOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}"
export LIBGL_ALWAYS_SOFTWARE=1
cd "$build"
ctest -j "$jobs" --output-on-failure --no-tests=error "$@"
