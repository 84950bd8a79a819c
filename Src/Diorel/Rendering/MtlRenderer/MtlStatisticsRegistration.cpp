// Lets the scene statistics read the Metal context's shader counters, in every program that
// links the Metal back end.

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Core/Profiling/SceneStatistics.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"

namespace BV::Diorel::Rendering {

namespace {

// Zero until a lens has made the Metal context: reading must not make its device.
Profiling::MetalShaderCounters readCounters() {
    Profiling::MetalShaderCounters counters;
    MtlContext* context = MtlContext::currentIfMade();
    if (!context)
        return counters;
    const MtlContext::Stats& stats = *context->getStats();
    counters.compiled = stats.shaderLibraryRequests - stats.shaderLibraryHits;
    counters.cacheHits = stats.shaderLibraryHits;
    counters.libraryTime = stats.shaderLibraryTime;
    counters.permutationTime = stats.pipelineStateTime;
    return counters;
}

bool registerCounters() {
    Profiling::registerMetalShaderCounters(readCounters);
    return true;
}

}  // namespace

}  // namespace BV::Diorel::Rendering

namespace BV::StartUp {

// vistrel_rendering_metal's initialiser, called by the start-up of every program that links it.
void initialiseMetalBackEnd() {
    BV::Diorel::Rendering::registerCounters();
    libraryInitialised("vistrel_rendering_metal");
}

}  // namespace BV::StartUp
