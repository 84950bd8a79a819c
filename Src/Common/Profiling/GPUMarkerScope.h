#pragma once
// A GPU timing pair around a scope: the begin marker when enabled, and the end marker on
// every way out once the begin was recorded.

#include "Src/Common/Profiling/ProfilingEngine.h"

namespace BV {

class GPUMarkerScope {
public:
    GPUMarkerScope(bool enabled, const char* name, ProfilingEngine& engine = ProfilingEngine::getGlobal())
        : engine_(engine), name_(name), open_(enabled && engine.addGPUMarker(true, name, MarkerCommand::Begin, 0)) {}
    ~GPUMarkerScope() {
        if (open_)
            engine_.addGPUMarker(true, name_, MarkerCommand::End, 0);
    }
    GPUMarkerScope(const GPUMarkerScope&) = delete;
    GPUMarkerScope& operator=(const GPUMarkerScope&) = delete;

private:
    ProfilingEngine& engine_;
    const char* name_;
    bool open_;
};

}  // namespace BV
