#!/usr/bin/env bash
# Builds the threaded test programs with ThreadSanitizer into build/tsan and
# runs their tests under it. Not part of tools/test.sh: it is slow and meant to
# be run by hand when threading code changes. QUOR_TSAN_TARGETS names the test
# programs (default: the ones below, whose code runs on several threads); only
# they and what they link are built. Extra args go to ctest after the selection
# (-E narrows it; a -R of your own replaces it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUOR_TSAN_BUILD_DIR:-$root/build/tsan}"
jobs="${QUOR_TSAN_JOBS:-$(nproc)}"
targets="${QUOR_TSAN_TARGETS:-quor_platform_dispatch_tests quor_platform_xpc_tests vistrel_common_tests vistrel_multiplayer_tests quor_multiplayer_loopback_tests quor_platform_coreimage_tests}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
flags="-fsanitize=thread -O1 -g"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DQUOR_SANITIZE=OFF -DQUOR_TESTS=ON -DQUOR_FUZZ=OFF -DQUOR_BENCH=OFF >/dev/null
# shellcheck disable=SC2086 # a list of target names
ninja -C "$build" -j "$jobs" $targets
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp}"
export LIBGL_ALWAYS_SOFTWARE=1
cd "$build"
# The tests of the programs just built, by name: the rest of the tree's tests
# have no programs here. Test names are GoogleTest's Suite.Case, so escaping
# the dot is all a regular expression needs.
names="$(ctest --show-only=json-v1 | jq -r --arg targets "$targets" '
  ($targets | split(" ") | map(select(length > 0))) as $wanted
  | .tests[] | select(.command != null)
  | (if (.command[0] | endswith("/quor_test_watchdog")) then .command[3] else .command[0] end) as $program
  | select(($program | split("/") | last) as $p | $wanted | index($p))
  | .name')"
if [[ -z "$names" ]]; then
  echo "tsan.sh: no tests found for: $targets" >&2
  exit 1
fi
selection="^($(printf '%s\n' "$names" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|'))\$"
ctest -j "$jobs" --output-on-failure --no-tests=error -R "$selection" "$@"
