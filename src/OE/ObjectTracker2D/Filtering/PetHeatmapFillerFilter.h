#pragma once
// Completes a pet face from its two eyes: the "center" landmark, a square box
// around it sized by the eye distance (or the widest labelled pair) and the
// "main" direction, the eye line turned by a quarter turn. No state.

#include "src/OE/ObjectTracker2D/Filtering/ConfiguredFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

namespace OE::ObjectTracker2D {

class PetHeatmapFillerFilter : public ConfiguredFilter<PetHeatmapFillerFilterConfig> {
public:
    void UpdateState(const std::shared_ptr<Object>&, const StateParams&) override {}
    // Without both eyes nothing changes. An object lacking a label that the
    // size needs throws std::out_of_range before anything is written.
    void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) override;
};

}  // namespace OE::ObjectTracker2D
