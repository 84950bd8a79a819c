#pragma once
// Cleans a tracked skeleton: a landmark with too many poor scores in its
// window becomes invalid, the whole skeleton does while the body's scale
// jitters or too few landmarks are stable, and a lost limb end near the image
// edge is restored by extending its limb beyond the middle joint.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "src/OE/ObjectTracker2D/Filtering/ConfiguredFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

namespace OE::ObjectTracker2D {

// The recent samples of one landmark; the limits are copied when it is made.
class SkeletonStabilizerLandmarkFilter {
public:
    explicit SkeletonStabilizerLandmarkFilter(const SkeletonStabilizerFilterConfig& config);

    void addLandmarkDataPoint(const Object::Landmark& landmark);
    // A full window with fewer poor samples (spread below the minimum score)
    // than allowed; 0 allowed behaves like 1.
    bool isLandmarkStable() const;

private:
    std::deque<Object::Landmark> history;
    std::int64_t windowSize;
    std::int64_t allowedFailedFrames;
    float minLandmarkScore;
};

class SkeletonStabilizerFilter : public ConfiguredFilter<SkeletonStabilizerFilterConfig> {
public:
    SkeletonStabilizerFilter();

    using ConfiguredFilter::Initialize;
    void UpdateState(const std::shared_ptr<Object>&, const StateParams&) override {}
    // A limb entry naming a landmark the object lacks throws std::runtime_error
    // ("Missing landmark for wrist estimation") after the entries before it.
    void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) override;
    void SetFilteringComponentType(ComponentTypeStrings::EnumType component);

    bool isObjectScaleStable(const Object& object, std::uint32_t height);
    // Writes the estimate into the target when it lies within the edge distance of the border.
    bool estimateLimb(const Object::Landmark& upper, const Object::Landmark& middle, Object::Landmark& target) const;

private:
    std::unordered_map<std::string, std::shared_ptr<SkeletonStabilizerLandmarkFilter>> landmarkFilters;
    std::deque<float> scaleHistory;
};

}  // namespace OE::ObjectTracker2D
