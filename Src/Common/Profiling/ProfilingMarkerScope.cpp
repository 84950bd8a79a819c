/*
 * Forwards scopes to the global engine, keeping its header out of instrumented code.
 */
#include "Src/Common/Profiling/ProfilingMarkerScope.h"

#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/Utils.h"

namespace BV {

void ProfilingMarkerScope::beginEnabled() { ProfilingEngine::getGlobal().startScope(true, name_, nameLength_); }

std::int64_t ProfilingMarkerScope::now() { return static_cast<std::int64_t>(Utils::getWallTimeNano()); }

// Called from the destructor, so the text behind name_ must outlive the scope.
void ProfilingMarkerScope::endEnabled() { ProfilingEngine::getGlobal().endScope(true, name_, nameLength_); }

}  // namespace BV
