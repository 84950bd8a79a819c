#pragma once
// Holds pet landmarks whose spread exceeds their limit: from the reference
// pose of the last frame in which every landmark passed, it either moves the
// pose rigidly with the most reliable landmark or re-places the unreliable
// ones by the motion of the two most reliable.

#include <opencv2/core/types.hpp>
#include <string>
#include <unordered_map>

#include "src/OE/ObjectTracker2D/Filtering/ConfiguredFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

namespace OE::ObjectTracker2D {

class PetHeatmapLandmarkFreezeFilter : public ConfiguredFilter<PetHeatmapLandmarkFreezeFilterConfig> {
public:
    PetHeatmapLandmarkFreezeFilter();

    // Throws std::out_of_range when the reference pose lacks a landmark that the
    // two-anchor prediction or the one-anchor move needs.
    void UpdateState(const std::shared_ptr<Object>& object, const StateParams& params) override;
    void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) override;

    // prevC relative to prevA->prevB, rebuilt relative to curA->curB and scaled
    // with it; the fallback (with an error line) when prevA and prevB coincide.
    static cv::Point_<float> GeometryBasedPointPrediction(cv::Point_<float> prevA, cv::Point_<float> prevB,
                                                          cv::Point_<float> prevC, cv::Point_<float> curA,
                                                          cv::Point_<float> curB, cv::Point_<float> fallback);
    // No limit for the name, or spread strictly below it.
    bool CheckLandmarkQuality(float spread, const std::string& name) const;

    const std::unordered_map<std::string, Object::Landmark>& referenceLandmarks() const { return referenceLandmarks_; }

private:
    bool hasFailingLimit(const std::string& name, float spread) const;

    std::unordered_map<std::string, Object::Landmark> heldLandmarks_;
    std::unordered_map<std::string, Object::Landmark> referenceLandmarks_;
};

}  // namespace OE::ObjectTracker2D
