#pragma once
// The light estimation system: a network turns a frame (reduced to
// 128 x 128) into a diffuse colour map and a light probability map of
// 128 x 64 (equirectangular), from which post-processing derives order-2
// spherical-harmonics coefficients, a rendered SH map and the primary light
// direction. The prediction runs inline or on a one-thread worker; each
// result is published whole, so getters see a complete earlier or newer one.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "src/OE/Segmentation/TimingSeries.h"

namespace OE {
class FileFactory;
}

namespace OE::Light {

class System {
public:
    struct GlobalParams {
        bool runAsync;
        bool shFittingEnabled;
        bool diffuseSHMapEnabled;
        bool lightMapNormalizationEnabled;
        bool diffuseMapAugmentationEnabled;
        bool lightDirectionEnabled;
    };

    struct PerformanceMetrics {
        TimingSeries prediction;
        TimingSeries update;
    };

    explicit System(const GlobalParams& params);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Loads the network (input "data", outputs "conv61" and "conv62") and
    // builds the tables; failures propagate and leave update a no-op.
    void init(const std::shared_ptr<FileFactory>& files, const std::string& modelFile);
    void setGlobalParams(const GlobalParams& params);
    GlobalParams getGlobalParams() const;
    PerformanceMetrics getPerformanceMetrics() const;

    // An 8-bit BGR frame of any size. An exception of a prediction surfaces
    // from the update that next collects it; outputs of another size than
    // 128 x 64 are refused there with std::runtime_error.
    void update(const cv::Mat& frame);

    // Copies of the last published result; empty before the first.
    cv::Mat getDiffuseColorMap() const;
    cv::Mat getDiffuseSHMap() const;
    cv::Mat getLightProbabilityMap() const;
    std::vector<cv::Vec3f> getDiffuseSHCoefficients() const;
    cv::Vec3f getLightPrimaryDirection() const;

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace OE::Light
