/*
 * Decides how long a track lives from the tracker's confidence, and picks the filters a new track
 * starts with.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/TrackObject.h"

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Filtering/DefaultPetFilteringProvider.h"
#include "src/OE/ObjectTracker2D/TrackLogic/Config/NeuralBasedTrackLogicConfig.h"

namespace OE::ObjectTracker2D {

bool TrackObject::UpdateTTL(float dropThreshold, float activateThreshold, int maxTtl) {
    // Equal thresholds pass: with both at 0.5, a confidence of exactly 0.5 still leaves the ttl as
    // it was.
    if (dropThreshold > activateThreshold) {
        OT2D_LOG(LogLevel::ERROR, "[UpdateTTL] should be dropThreshold < activateThreshold");
        return false;
    }
    if (!object) {
        OT2D_LOG(LogLevel::ERROR, "[UpdateTTL] object == nullptr");
        return false;
    }
    const float confidence = object->confidence;
    // The gap between the thresholds prevents flicker: with 0.3 and 0.6, a track that falls from
    // 0.7 to 0.45 keeps its ttl, and at 0.2 it ends.
    if (confidence > activateThreshold)
        ttl = maxTtl;
    else if (confidence < dropThreshold)
        ttl = 0;
    return true;
}

std::shared_ptr<IFilteringProvider> CreateTrackFilteringProvider(const NeuralBasedTrackLogicConfig& config) {
    if (!config.filtering.empty()) {
        auto provider = std::make_shared<IFilteringProvider>();
        provider->Setup(config.filtering);
        return provider;
    }
    // A null result means the track runs unfiltered, so callers must check the pointer before
    // using it.
    if (!config.use_deprecated_smoothing_fallback)
        return nullptr;
    auto provider = std::make_shared<DefaultPetFilteringProvider>();
    provider->Setup({config.smoothing});
    return provider;
}

}  // namespace OE::ObjectTracker2D
