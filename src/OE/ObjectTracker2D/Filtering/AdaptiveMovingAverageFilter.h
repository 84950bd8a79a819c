#pragma once
// Exponential moving average whose weight grows with the size of the change:
// jitter is followed slowly, real motion almost at once. Works on the box
// position, box size, landmarks, directions, or all of them.

#include <memory>
#include <opencv2/core/types.hpp>

#include "src/OE/ObjectTracker2D/Filtering/ConfiguredFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

namespace OE::ObjectTracker2D {

class AdaptiveMovingAverageFilter : public ConfiguredFilter<AdaptiveMovingAverageFilterConfig> {
public:
    // The first object becomes the state unsmoothed.
    void UpdateState(const std::shared_ptr<Object>& object, const StateParams& params) override;
    void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) override;
    // No effect before Initialize.
    virtual void SetFilteringComponentType(ComponentTypeStrings::EnumType component);

    // The adaptive step over all four components at once.
    cv::Scalar_<double> Run(cv::Scalar_<double> value, cv::Scalar_<double> previous) const;

private:
    void updateStateBoundingBoxXY(const Object& object);
    void updateStateBoundingBoxWH(const Object& object);
    void updateStateLandmarks(const Object& object);
    void updateStateDirections(const Object& object);
    void updateObjectBoundingBoxXY(Object& object) const;
    void updateObjectBoundingBoxWH(Object& object) const;
    void updateObjectLandmarks(Object& object) const;
    void updateObjectDirections(Object& object) const;

    std::unique_ptr<Object> state_;
};

}  // namespace OE::ObjectTracker2D
