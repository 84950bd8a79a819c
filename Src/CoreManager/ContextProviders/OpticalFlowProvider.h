#pragma once
// The optical-flow tracker's last flow field, shared with the tracking data
// (no pixels are copied), with its global flow, point samples and a version
// rescaled to fractions of the image.

#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <opencv2/core/mat.hpp>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"

namespace BV {

// Two equal-size CV_32F matrices: horizontal and vertical displacement per cell, in
// pixels of the flow image.
struct FlowField {
    cv::Mat flowX;
    cv::Mat flowY;
    glm::vec4 roi{0.0f};

    // The mean displacement over the cells on a grid of the given steps.
    glm::vec2 globalFlow(int stepX, int stepY) const;
    // Bilinear at (row, column) in cells; coordinates past the last cell take its value.
    glm::vec2 flowAt(float row, float column) const;
};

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
    const std::map<std::string, uint32_t>& getRequestMappings() const override;

    glm::vec2 getGlobalFlow(int stepX, int stepY) const;
    // x and y normalised to the image.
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
