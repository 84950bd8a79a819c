#!/usr/bin/env bash
# Sets up the machine, builds and tests the tree twice: first optimised with
# GCC (the build users run, with the warnings GCC alone gives), then with
# AddressSanitizer and UndefinedBehaviorSanitizer under clang, where every
# test, fuzzer smoke run and benchmark smoke run runs in parallel. Both builds
# treat warnings as errors. The sanitized tree builds its libraries as shared
# objects and links them with compressed debug sections and packed relative
# relocations: linked statically, each test program held most of the engine and
# the tree took 25 GB. The numeric labels run once more in the GCC tree
# under a second OpenBLAS core type (the library picks its kernels per
# processor; QUOR_TEST_SECOND_CORETYPE chooses, "none" leaves it out), and with
# the allocation label under its AVX-512 kernels where the processor has them
# (QUOR_TEST_AVX512_CORETYPE, "none" leaves it out). At the
# end: the time of each phase, the slowest build steps of both trees and the test
# time per label of both runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The time of each phase, printed at the end.
phase_times=()
phase_start=$SECONDS
phase_done() {
  phase_times+=("$(printf '%-44s %5d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
"$root/tools/install-deps.sh"
phase_done "Set-up (Debian packages)"
# The trained models and TensorFlow.js for the agreement tests (QUOR_FETCH_MODELS=0 skips).
[[ "${QUOR_FETCH_MODELS:-1}" == 0 ]] || "$root/tools/fetch-models.sh"
phase_done "Models and TensorFlow.js fetched"
build="${QUOR_TEST_BUILD_DIR:-$root/build/test}"
jobs="${QUOR_JOBS:-$(nproc)}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export LIBGL_ALWAYS_SOFTWARE=1
report="$(mktemp -d /tmp/quor-test-report-XXXXXX)"
trap 'rm -rf "$report"' EXIT
status=0

# Prints the time per label of a ctest run's output (<log>) under <title>.
label_times() {
  echo "$1:"
  sed -n '/^Label Time Summary:/,/^Total Test time/p' "$2" | sed '1d'
}

# GCC's flow-based warnings (array bounds, dangling pointers) need its optimiser.
# Same compiler name and flags as tools/run.sh's Release build, so ccache gives
# this build the main job's objects.
gcc_build="${QUOR_TEST_GCC_BUILD_DIR:-$root/build/test-gcc}"
cmake -S "$root" -B "$gcc_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DQUOR_TESTS=ON -DQUOR_BENCH=ON -DQUOR_FUZZ=OFF >/dev/null
cmake --build "$gcc_build" -j "$jobs"
phase_done "GCC Release build"
"$root/tools/convert-models.sh" "$gcc_build"
phase_done "Engine networks converted"
# Its tests, but not the checks of the sources alone (labels layers, docs): the
# sanitized run below runs those, and they do not depend on the compiler.
(cd "$gcc_build" && ctest -j "$jobs" --output-on-failure --no-tests=error -LE '^(layers|docs)$' "$@") \
  | tee "$report/ctest-gcc.log" || status=1
phase_done "GCC Release tests"
# The labels whose results rest on OpenBLAS's kernels (the models, the numeric
# vision code) under a core type other than this machine's own: CI's machines are
# AVX2 (Haswell or Zen kernels), so the SSE-only Nehalem kernels are the farthest
# path that every x86-64 processor can run.
second_core="${QUOR_TEST_SECOND_CORETYPE:-Nehalem}"
numeric='facetracking|inference|ml|vision|stereo|scanner'
numeric_labels="^($numeric)\$"
if [[ "$second_core" != none ]]; then
  (cd "$gcc_build" && OPENBLAS_CORETYPE="$second_core" ctest -j "$jobs" --output-on-failure --no-tests=error \
    -L "$numeric_labels" "$@") | tee "$report/ctest-gcc-$second_core.log" || status=1
  phase_done "GCC Release numeric labels, OpenBLAS $second_core"
fi
# The same labels and the programs that count their allocations under OpenBLAS's AVX-512
# kernels, whose small-matrix paths differ from the others' (one of them mallocs within
# each call of some sizes). OpenBLAS takes them only on a processor with the instructions and falls back to
# its AVX2 kernels elsewhere, so there the pass would repeat another and is skipped.
avx512_core="${QUOR_TEST_AVX512_CORETYPE:-SkylakeX}"
if [[ "$avx512_core" != none ]]; then
  missing=()
  for flag in avx512f avx512cd avx512bw avx512dq avx512vl; do
    grep -qw "$flag" /proc/cpuinfo || missing+=("$flag")
  done
  if [[ ${#missing[@]} -eq 0 ]]; then
    (cd "$gcc_build" && OPENBLAS_CORETYPE="$avx512_core" ctest -j "$jobs" --output-on-failure --no-tests=error \
      -L "^($numeric|allocation)\$" "$@") | tee "$report/ctest-gcc-$avx512_core.log" || status=1
    phase_done "GCC Release numeric and allocation labels, OpenBLAS $avx512_core"
  else
    echo "Numeric and allocation labels under OpenBLAS $avx512_core skipped: the processor lacks ${missing[*]}"
  fi
fi
python3 "$root/tools/build-steps.py" "$gcc_build" >"$report/steps-gcc.txt" || true
# A run on a fresh clone (CI) has no use for the GCC build once it is tested:
# dropping it keeps the disk to one build at a time.
if [[ "${QUOR_TEST_DISCARD_GCC_BUILD:-0}" == 1 ]]; then
  rm -rf "$gcc_build"
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_EXE_LINKER_FLAGS="-gz -Wl,-z,pack-relative-relocs" \
  -DCMAKE_SHARED_LINKER_FLAGS="-gz -Wl,-z,pack-relative-relocs" -DCMAKE_MODULE_LINKER_FLAGS="-gz -Wl,-z,pack-relative-relocs" \
  -DQUOR_SANITIZE=ON -DQUOR_SHARED_LIBS=ON -DQUOR_TESTS=ON -DQUOR_BENCH=ON -DQUOR_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs"
phase_done "clang build with sanitizers"
# LeakSanitizer's tracking of dynamic TLS misreads the blocks the software GL driver
# allocates for its thread-local state on this glibc and crashes its own tracer at exit
# ("Tracer caught signal 11"), depending only on the heap layout; static TLS is still scanned.
# The C allocator answers a request it cannot meet with null, as the system's does,
# so the code's handling of a refused allocation is what runs (operator new still fails loudly).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$root/tools/convert-models.sh" "$build"
(cd "$build" && ctest -j "$jobs" --output-on-failure --no-tests=error "$@") | tee "$report/ctest.log" || status=1
phase_done "clang tests with sanitizers"

echo
echo "Time per phase:"
printf '  %s\n' "${phase_times[@]}"
echo "Slowest build steps, GCC Release ($gcc_build):"
cat "$report/steps-gcc.txt"
echo "Slowest build steps, clang with sanitizers ($build):"
python3 "$root/tools/build-steps.py" "$build" || true
label_times "Test time per label, GCC Release" "$report/ctest-gcc.log"
label_times "Test time per label, clang with sanitizers" "$report/ctest.log"
if [[ $status -ne 0 ]]; then
  echo "Some tests failed: see the output of each run above. The failed ones, per run, with the end of their output:" >&2
  for log in "$report"/ctest*.log; do
    run="$(basename "$log" .log)"
    [[ "$run" == ctest ]] && run="clang" || run="${run#ctest-}"
    python3 "$root/tools/failed-tests.py" "$run" "$log" >&2 || true
  done
fi
exit "$status"
