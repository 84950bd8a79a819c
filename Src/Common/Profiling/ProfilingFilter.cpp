/*
 * Defines the filter table, with each enable count starting at 0.
 */
#include "Src/Common/Profiling/ProfilingFilter.h"

namespace BV::Detail {

// Row order must match the header's indices; false keeps a filter off whatever its count.
constinit ProfilingFilterEntry profilingFilters[ProfilingFilterTable::COUNT] = {
    {"FramesCPU", true},
    {"FramesGPU", true},
    {"FramebuffersGPU", false},
    {"DetailedGPU", false},
    {"NativeCPU", false},
    {"FrontEndCPU", false},
    {"RegressionMonitoring", true},
    {"ProductionPerformanceCPU", true},
    {"ProductionPerformanceGPU", true},
    {"Developer", false},
    {"LensPerformanceTool", false},
};

}  // namespace BV::Detail
