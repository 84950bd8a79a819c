// Cost of engine log call sites: a disabled type, and a short message through
// the shared logger (which must not allocate).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "Src/Common/Logging.h"
#include "bench/common/AllocationCounter.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}

std::uint64_t BenchSupport::allocationCount() { return allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The replaced operator new allocates with malloc, so free is the matching
// release; GCC cannot see through the replacement and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

// Reports allocations per iteration of the measured loop.
class AllocationScope {
public:
    explicit AllocationScope(benchmark::State& state) : state_(state), start_(BenchSupport::allocationCount()) {}
    ~AllocationScope() {
        const double made = static_cast<double>(BenchSupport::allocationCount() - start_);
        state_.counters["allocs_per_iter"] =
            benchmark::Counter(state_.iterations() ? made / static_cast<double>(state_.iterations()) : 0.0);
    }

private:
    benchmark::State& state_;
    std::uint64_t start_;
};

void BM_LogDisabledType(benchmark::State& state) {
    const int mask = brevantLogLevel;
    BVSetLogLevel(BV::LogType::ERROR);
    {
        AllocationScope allocationScope(state);
        int value = 42;
        for (auto _ : state) {
            benchmark::DoNotOptimize(value);
            BV_LOG_DEBUG("disabled %d\n", value);
        }
    }
    BVSetLogLevel(mask);
}
BENCHMARK(BM_LogDisabledType);

void BM_LogShortMessage(benchmark::State& state) {
    const int mask = brevantLogLevel;
    BVSetLogLevel(mask | BV::LogType::INFO);
    auto previous = BV::Logger::sharedLogger();
    // Real decorator, printer that drops the line: measures the engine's part.
    BV::Logger::setSharedLogger(std::make_shared<BV::CallbackLogger>(
        [](unsigned, const char* line) { benchmark::DoNotOptimize(line); }, &BV::DefaultLogger::decorator));
    {
        AllocationScope allocationScope(state);
        int frame = 0;
        for (auto _ : state)
            BV_LOG_INFO("frame %d done\n", ++frame);
    }
    BV::Logger::setSharedLogger(previous);
    BVSetLogLevel(mask);
}
BENCHMARK(BM_LogShortMessage);

}  // namespace
