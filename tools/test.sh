#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test, fuzzer smoke run and
# benchmark smoke run in parallel. Both builds treat warnings as errors; the
# second, optimised with GCC, is built only, for the warnings GCC alone gives.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-deps.sh"
build="${QUOR_TEST_BUILD_DIR:-$root/build/test}"
jobs="${QUOR_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DQUOR_SANITIZE=ON -DQUOR_TESTS=ON -DQUOR_BENCH=ON -DQUOR_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"
# GCC's flow-based warnings (array bounds, dangling pointers) need its optimiser;
# its objects are those of the main job's Release build, so ccache shares them.
gcc_build="${QUOR_TEST_GCC_BUILD_DIR:-$root/build/test-gcc}"
cmake -S "$root" -B "$gcc_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DQUOR_TESTS=ON -DQUOR_BENCH=ON -DQUOR_FUZZ=OFF >/dev/null
cmake --build "$gcc_build" -j "$jobs"
# LeakSanitizer's tracking of dynamic TLS misreads the blocks the software GL driver
# allocates for its thread-local state on this glibc and crashes its own tracer at exit
# ("Tracer caught signal 11"), depending only on the heap layout; static TLS is still scanned.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LIBGL_ALWAYS_SOFTWARE=1
cd "$build"
ctest -j "$jobs" --output-on-failure --no-tests=error "$@"
