#pragma once
// Profiling filters: categories of work that can be recorded. A filter is
// enabled when it is allowed and its enable count is above 0; call sites read
// this without a lock (one load of each field, one test).

#include <atomic>
#include <cstdint>
#include <mutex>

namespace BV {

struct ProfilingFilterEntry {
    constexpr ProfilingFilterEntry(const char* filterName, bool isAllowed) : name(filterName), allowed(isAllowed) {}
    ProfilingFilterEntry(const ProfilingFilterEntry&) = delete;
    ProfilingFilterEntry& operator=(const ProfilingFilterEntry&) = delete;

    bool isEnabled() const { return allowed && enableCount.load(std::memory_order_relaxed) > 0; }

    const char* const name;
    std::atomic<std::int32_t> enableCount{0};
    std::mutex lock;
    const bool allowed;
};

namespace ProfilingFilterTable {
constexpr int COUNT = 11;
}

namespace Detail {
// Constant-initialised, so filters exist before any static constructor runs.
extern ProfilingFilterEntry profilingFilters[ProfilingFilterTable::COUNT];
}  // namespace Detail

namespace ProfilingFilter {
inline constexpr ProfilingFilterEntry* FramesCPU = &Detail::profilingFilters[0];
inline constexpr ProfilingFilterEntry* FramesGPU = &Detail::profilingFilters[1];
inline constexpr ProfilingFilterEntry* FramebuffersGPU = &Detail::profilingFilters[2];
inline constexpr ProfilingFilterEntry* DetailedGPU = &Detail::profilingFilters[3];
inline constexpr ProfilingFilterEntry* NativeCPU = &Detail::profilingFilters[4];
inline constexpr ProfilingFilterEntry* FrontEndCPU = &Detail::profilingFilters[5];
inline constexpr ProfilingFilterEntry* RegressionMonitoring = &Detail::profilingFilters[6];
inline constexpr ProfilingFilterEntry* ProductionPerformanceCPU = &Detail::profilingFilters[7];
inline constexpr ProfilingFilterEntry* ProductionPerformanceGPU = &Detail::profilingFilters[8];
inline constexpr ProfilingFilterEntry* Developer = &Detail::profilingFilters[9];
inline constexpr ProfilingFilterEntry* LensPerformanceTool = &Detail::profilingFilters[10];
}  // namespace ProfilingFilter

}  // namespace BV
