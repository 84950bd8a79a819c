#pragma once
// The estimator behind the light tracker: it looks at camera frames and predicts the
// scene's diffuse lighting as second-order spherical harmonics and the direction of its
// primary light. The perception layer installs the engine's own estimator; until one is
// installed the light tracker estimates nothing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace cv {
class Mat;
}

namespace BV::Tracking::Light {

class ILightEstimator {
public:
    virtual ~ILightEstimator() = default;
    // Loads the model file; throws when it cannot.
    virtual void init(const std::string& modelFile) = 0;
    // One 8-bit, three-channel BGR frame of any size.
    virtual void update(const cv::Mat& frame) = 0;
    // Nine triples once an estimate exists, empty before.
    virtual std::vector<glm::vec3> getDiffuseSHCoefficients() const = 0;
    virtual glm::vec3 getLightPrimaryDirection() const = 0;
};

using EstimatorCreator = std::function<std::unique_ptr<ILightEstimator>()>;

// Installed once, before tracking starts; light trackers made afterwards use it.
void setEstimatorCreator(EstimatorCreator creator);
EstimatorCreator installedEstimatorCreator();

}  // namespace BV::Tracking::Light
