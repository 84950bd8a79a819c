/*
 * Adapts OE::Light::System to the ILightEstimator interface, turning its OpenCV vectors into glm
 * ones. init loads the model, update passes each frame on, and the two getters read what the
 * system holds at that moment. Registering hands over the creating function, so no system is built
 * until a light tracker's creator is called.
 */
#include "Src/Tracking/Light/VisionLightEstimator.h"

#include <string>

#include <opencv2/core.hpp>

#include "Src/Tracking/ResourceFiles/ResourceFile.h"
#include "src/OE/Light/LightSystem.h"

namespace BV::Tracking::Light {

namespace {

// Every post-processing step on: given at construction and again once the model is in.
constexpr OE::Light::System::GlobalParams GLOBAL_PARAMS{true, true, true, true, true, true};

class VisionLightEstimator final : public ILightEstimator {
public:
    VisionLightEstimator() : system_(GLOBAL_PARAMS) {}

    void init(const std::string& modelFile) override {
        // The resource factory wants a folder and the system a file name, so the path is cut at
        // its last slash: "models/light.dnn" gives "models" and "light.dnn". A bare name leaves
        // the folder empty.
        const std::size_t slash = modelFile.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : modelFile.substr(0, slash);
        const std::string name = slash == std::string::npos ? modelFile : modelFile.substr(slash + 1);
        // The engine's files, so that a model inside a lens archive ("lns://") is found.
        system_.init(std::make_shared<ResourceFileFactory>(folder), name);
        system_.setGlobalParams(GLOBAL_PARAMS);
    }

    void update(const cv::Mat& frame) override { system_.update(frame); }

    std::vector<glm::vec3> getDiffuseSHCoefficients() const override {
        std::vector<glm::vec3> coefficients;
        for (const cv::Vec3f& c : system_.getDiffuseSHCoefficients())
            coefficients.emplace_back(c[0], c[1], c[2]);
        return coefficients;
    }

    glm::vec3 getLightPrimaryDirection() const override {
        const cv::Vec3f d = system_.getLightPrimaryDirection();
        return {d[0], d[1], d[2]};
    }

private:
    OE::Light::System system_;
};

}  // namespace

std::unique_ptr<ILightEstimator> createVisionLightEstimator() { return std::make_unique<VisionLightEstimator>(); }

void registerVisionLightEstimator() { setEstimatorCreator(createVisionLightEstimator); }

}  // namespace BV::Tracking::Light
