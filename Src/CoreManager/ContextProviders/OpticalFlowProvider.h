#pragma once
// The optical-flow tracker's last flow field, shared with the tracking data
// (no pixels are copied), with its global flow, point samples and a version
// rescaled to fractions of the image.

#include <memory>

#include <glm/vec2.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"

namespace BV {

class OpticalFlowProviderImpl;

class OpticalFlowProvider : public ContextProviderBase {
public:
    OpticalFlowProvider();
    ~OpticalFlowProvider() override;
    OpticalFlowProvider(const OpticalFlowProvider&) = delete;
    OpticalFlowProvider& operator=(const OpticalFlowProvider&) = delete;

    // Takes the frame's flow when both matrices hold data; otherwise keeps the last.
    void updateContext(const TrackingData* data) override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // "opticalflow" 0x200020 (optical flow and device motion).
    const std::unordered_map<std::string, uint32_t>& getRequestMappings() const override;

    // The vision core's global flow of the field: per component, the middle of the
    // samples on a grid of these steps over the field's region.
    glm::vec2 getGlobalFlow(int stepX, int stepY) const;
    // x and y normalised to the image; bilinear between the neighbouring cells.
    glm::vec2 getFlowAt(float x, float y) const;
    // CV_32FC2: (horizontal / columns, vertical / rows) per cell; empty without flow.
    cv::Mat getRescaledFlowData() const;
    void setDeviceMotionCompensationEnabled(bool enabled);
    bool getDeviceMotionCompensationEnabled() const;
    bool hasFlow() const;
    // Whether the optical-flow tracker can run here (its processing size is not 1 x 1).
    bool isOpticalFlowTrackingSupported() const;
    // No flow, compensation back on.
    void clear();

private:
    std::unique_ptr<OpticalFlowProviderImpl> impl_;
};

}  // namespace BV
