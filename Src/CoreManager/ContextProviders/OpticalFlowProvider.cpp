/*
 * Stores the last usable optical-flow field and answers queries on it. updateContext checks a
 * frame's two matrices before taking them, and hasFlow records that this has happened; the flow
 * queries test that flag first and give zero or an empty matrix without it. The device-motion
 * setting travels the other way, into the tracking request.
 */
#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"
#include "Src/CoreManager/ContextProviders/internal/OpticalFlowProviderImpl.h"

#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {
namespace {

bool holdsData(const cv::Mat& m) { return m.data && m.total() > 0; }

glm::vec2 toVec2(const Eigen::Vector2f& v) { return {v.x(), v.y()}; }

}  // namespace

OpticalFlowProvider::OpticalFlowProvider() : impl_(std::make_unique<OpticalFlowProviderImpl>()) {}

OpticalFlowProvider::~OpticalFlowProvider() = default;

void OpticalFlowProvider::updateContext(const TrackingData* data) {
    if (!data || !data->opticalFlowTrackerData)
        return;
    const auto& tracked = *data->opticalFlowTrackerData;
    // Both components must be of one size and single-channel 32-bit float, because
    // getRescaledFlowData loops over the size of flowX and reads both with at<float>. A frame that
    // fails leaves the earlier field in place.
    if (!holdsData(tracked.flowX) || !holdsData(tracked.flowY) || tracked.flowX.size() != tracked.flowY.size() ||
        tracked.flowX.type() != CV_32F || tracked.flowY.type() != CV_32F)
        return;
    impl_->hasFlow = true;
    impl_->flow.flowX = tracked.flowX;  // shared, not copied
    impl_->flow.flowY = tracked.flowY;
    impl_->flow.region = OE::Rect{int(tracked.roi.x), int(tracked.roi.y), int(tracked.roi.z), int(tracked.roi.w)};
}

void OpticalFlowProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    parameters.opticalFlowParameters->deviceMotionCompensation = impl_->deviceMotionCompensation;
}

const std::unordered_map<std::string, uint32_t>& OpticalFlowProvider::getRequestMappings() const {
    static const std::unordered_map<std::string, uint32_t> MAPPINGS{{"opticalflow", 0x200020}};
    return MAPPINGS;
}

glm::vec2 OpticalFlowProvider::getGlobalFlow(int stepX, int stepY) const {
    return impl_->hasFlow ? toVec2(impl_->flow.GetGlobalFlow(stepX, stepY)) : glm::vec2(0.0f);
}

glm::vec2 OpticalFlowProvider::getFlowAt(float x, float y) const {
    if (!impl_->hasFlow)
        return {0.0f, 0.0f};
    // The field's sampler takes the row first.
    return toVec2(impl_->flow.GetFlowAt(y, x));
}

bool OpticalFlowProvider::isOpticalFlowTrackingSupported() const {
    return Tracking::OpticalFlowTracker::TrackerData::getProcessingImageSize() != Size<int>{1, 1};
}

cv::Mat OpticalFlowProvider::getRescaledFlowData() const {
    if (!impl_->hasFlow)
        return {};
    const OE::OpticalFlow::System::Flow& flow = impl_->flow;
    // Dividing by the field's own size turns the flow into fractions of it: a horizontal flow of 8
    // in a field 160 columns wide becomes 0.05. The result goes to a new matrix because the stored
    // one is shared with the tracking data.
    cv::Mat out(flow.flowX.rows, flow.flowX.cols, CV_32FC2);
    for (int r = 0; r < out.rows; ++r)
        for (int c = 0; c < out.cols; ++c)
            out.at<cv::Vec2f>(r, c) =
                cv::Vec2f(flow.flowX.at<float>(r, c) / float(out.cols), flow.flowY.at<float>(r, c) / float(out.rows));
    return out;
}

void OpticalFlowProvider::setDeviceMotionCompensationEnabled(bool enabled) {
    impl_->deviceMotionCompensation = enabled;
}

bool OpticalFlowProvider::getDeviceMotionCompensationEnabled() const { return impl_->deviceMotionCompensation; }

bool OpticalFlowProvider::hasFlow() const { return impl_->hasFlow; }

void OpticalFlowProvider::clear() {
    // Lowering the flag is enough to hide the field; the matrices stay referenced until the next
    // accepted frame replaces them.
    impl_->hasFlow = false;
    impl_->deviceMotionCompensation = true;
}

}  // namespace BV
