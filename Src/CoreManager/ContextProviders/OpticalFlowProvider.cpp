#include "Src/CoreManager/ContextProviders/OpticalFlowProvider.h"
#include "Src/CoreManager/ContextProviders/internal/OpticalFlowProviderImpl.h"

#include <algorithm>

#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {
namespace {

bool holdsData(const cv::Mat& m) { return m.data && m.total() > 0; }

float at(const cv::Mat& m, int row, int column) {
    row = std::clamp(row, 0, m.rows - 1);
    column = std::clamp(column, 0, m.cols - 1);
    return m.at<float>(row, column);
}

float bilinear(const cv::Mat& m, float row, float column) {
    int r = int(std::floor(row));
    int c = int(std::floor(column));
    float fr = row - float(r);
    float fc = column - float(c);
    float top = at(m, r, c) * (1 - fc) + at(m, r, c + 1) * fc;
    float bottom = at(m, r + 1, c) * (1 - fc) + at(m, r + 1, c + 1) * fc;
    return top * (1 - fr) + bottom * fr;
}

}  // namespace

glm::vec2 FlowField::globalFlow(int stepX, int stepY) const {
    if (!holdsData(flowX) || !holdsData(flowY) || stepX <= 0 || stepY <= 0)
        return {0.0f, 0.0f};
    double sumX = 0, sumY = 0;
    size_t cells = 0;
    for (int r = 0; r < flowX.rows; r += stepY)
        for (int c = 0; c < flowX.cols; c += stepX) {
            sumX += flowX.at<float>(r, c);
            sumY += flowY.at<float>(r, c);
            ++cells;
        }
    return {float(sumX / double(cells)), float(sumY / double(cells))};
}

glm::vec2 FlowField::flowAt(float row, float column) const {
    if (!holdsData(flowX) || !holdsData(flowY))
        return {0.0f, 0.0f};
    return {bilinear(flowX, row, column), bilinear(flowY, row, column)};
}

OpticalFlowProvider::OpticalFlowProvider() : impl_(std::make_unique<OpticalFlowProviderImpl>()) {}

OpticalFlowProvider::~OpticalFlowProvider() = default;

void OpticalFlowProvider::updateContext(const TrackingData* data) {
    if (!data || !data->opticalFlowTrackerData)
        return;
    const auto& tracked = *data->opticalFlowTrackerData;
    if (!holdsData(tracked.flowX) || !holdsData(tracked.flowY) || tracked.flowX.size() != tracked.flowY.size() ||
        tracked.flowX.type() != CV_32F || tracked.flowY.type() != CV_32F)
        return;
    impl_->hasFlow = true;
    impl_->flow.flowX = tracked.flowX;  // shared, not copied
    impl_->flow.flowY = tracked.flowY;
    impl_->flow.roi = tracked.roi;
}

void OpticalFlowProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    parameters.opticalFlowParameters.deviceMotionCompensation = impl_->deviceMotionCompensation;
}

const std::map<std::string, uint32_t>& OpticalFlowProvider::getRequestMappings() const {
    static const std::map<std::string, uint32_t> MAPPINGS{{"opticalflow", 0x200020}};
    return MAPPINGS;
}

glm::vec2 OpticalFlowProvider::getGlobalFlow(int stepX, int stepY) const {
    return impl_->hasFlow ? impl_->flow.globalFlow(stepX, stepY) : glm::vec2(0.0f);
}

glm::vec2 OpticalFlowProvider::getFlowAt(float x, float y) const {
    if (!impl_->hasFlow)
        return {0.0f, 0.0f};
    const FlowField& flow = impl_->flow;
    return flow.flowAt(y * float(flow.flowX.rows), x * float(flow.flowX.cols));
}

bool OpticalFlowProvider::isOpticalFlowTrackingSupported() const {
    return Tracking::OpticalFlowTracker::TrackerData::getProcessingImageSize() != Size<int>{1, 1};
}

cv::Mat OpticalFlowProvider::getRescaledFlowData() const {
    if (!impl_->hasFlow)
        return {};
    const FlowField& flow = impl_->flow;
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
    impl_->hasFlow = false;
    impl_->deviceMotionCompensation = true;
}

}  // namespace BV
