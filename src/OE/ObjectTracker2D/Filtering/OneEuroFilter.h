#pragma once
// One Euro smoothing of the 2D landmarks, one state per landmark name, x and y
// apart. Time is the frame stamp as a plain number, so cut-offs are in
// cycles per frame. Only landmarks whose spread is above the minimum score
// take part; a frame where none does drops every state.

#include <memory>
#include <opencv2/core/types.hpp>
#include <string>
#include <unordered_map>

#include "src/OE/ObjectTracker2D/Filtering/ConfiguredFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

namespace OE::ObjectTracker2D {

// The state of one landmark; parameters copied when it is made.
struct OneEuroFilterImpl {
    explicit OneEuroFilterImpl(const OneEuroFilterConfig& config);

    // Throws "[OneEuroFilter/applyFilter] filtered coordinates are nan" when the
    // result is not finite (a repeated timestamp, a first sample at time 0,
    // non-finite input), leaving the state as it was.
    cv::Point_<float> applyFilter(cv::Point_<float> measurement, double time);

    cv::Point_<float> position{0.0f, 0.0f};
    cv::Point_<float> derivative{0.0f, 0.0f};
    double time = 0.0;
    cv::Point_<float> derivativeCutoff;
    cv::Point_<float> minCutoff;
    cv::Point_<float> beta;
};

class OneEuroFilter : public ConfiguredFilter<OneEuroFilterConfig> {
public:
    OneEuroFilter();

    using ConfiguredFilter::Initialize;
    void UpdateState(const std::shared_ptr<Object>&, const StateParams&) override {}
    void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) override;
    void SetFilteringComponentType(ComponentTypeStrings::EnumType component);

    std::size_t stateCount() const { return states.size(); }

private:
    std::unordered_map<std::string, std::shared_ptr<OneEuroFilterImpl>> states;
};

}  // namespace OE::ObjectTracker2D
