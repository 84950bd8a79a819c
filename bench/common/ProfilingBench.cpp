// Cost of an instrumented call site: with profiling off it must be one load
// and one test; with a filter on, one record written into the thread's buffer.

#include <benchmark/benchmark.h>

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

namespace {

__attribute__((noinline)) int instrumentedWork(int value) {
    BV_PROFILE_SCOPE(BV::ProfilingFilter::FramesCPU);
    return value + 1;
}

__attribute__((noinline)) int bareWork(int value) { return value + 1; }

void BM_BareCall(benchmark::State& state) {
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(value = bareWork(value));
}
BENCHMARK(BM_BareCall);

void BM_ProfilingScopeOff(benchmark::State& state) {
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(value = instrumentedWork(value));
}
BENCHMARK(BM_ProfilingScopeOff);

void BM_ProfilingScopeRecording(benchmark::State& state) {
    auto& engine = BV::ProfilingEngine::getGlobal();
    // The call site's cost is measured, not the daemon's session files, which
    // would go under the default output path, the root folder.
    engine.removeRunningMode(BV::ProfilingEngineBackendType::File);
    engine.enableFilter("FramesCPU");
    int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(value = instrumentedWork(value));
    engine.disableFilter("FramesCPU");
    engine.sync();
    engine.addRunningMode(BV::ProfilingEngineBackendType::File);
}
BENCHMARK(BM_ProfilingScopeRecording);

}  // namespace
