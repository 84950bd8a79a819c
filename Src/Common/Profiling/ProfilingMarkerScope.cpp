#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include "Src/Common/Profiling/ProfilingClock.h"
#include "Src/Common/Profiling/ProfilingEngine.h"

namespace BV {

void ProfilingMarkerScope::beginEnabled() {
    ProfilingEngine::getGlobal().startScope(true, name_, nameLength_);
    startTime_ = ProfilingClock::nowNano();
}

void ProfilingMarkerScope::endEnabled() { ProfilingEngine::getGlobal().endScope(true, name_, nameLength_); }

}  // namespace BV
