#pragma once
// Maps heatmap coordinates from the unit range into [left border, right
// border] on both axes; no clamping, no state.

#include "src/OE/ObjectTracker2D/Filtering/ConfiguredFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

namespace OE::ObjectTracker2D {

class HeatmapPredictionRangeFilter : public ConfiguredFilter<HeatmapPredictionRangeFilterConfig> {
public:
    void UpdateState(const std::shared_ptr<Object>&, const StateParams&) override {}
    void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) override;
};

}  // namespace OE::ObjectTracker2D
