#pragma once
// The single-shot multibox detector: the image scaled to the network input,
// one box per prior decoded from the location offsets and the priors'
// variances, scored per class by the network's softmax, suppressed per
// class; the objects of the wanted labels above the chosen confidence get
// random identities.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectTracker2D/Detector/IDetector.h"
#include "src/ZavaVid/ZavaVid.h"

namespace OE {
class File;
}

namespace OE::ObjectTracker2D {

// "detector" section, device-class section over the general one.
class SSDDetectorConfig : public IConfig {
public:
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    std::string modelName;
    std::string modelCacheFolder;
    float minScoreHighConfidence = 0.6f;
    float minScoreLowConfidence = 0.1f;
    std::vector<std::string> labels;
    float nmsEta = -0.2f;
    float nmsThreshold = 0.2f;
    int nmsTopK = 50;
};

namespace SSDNames {
inline constexpr const char* LOCATIONS = "mbox_loc";
inline constexpr const char* SCORES = "mbox_conf_softmax";
inline constexpr const char* PRIORS = "mbox_priorbox";
}  // namespace SSDNames

class SSDDetector : public IDetector {
public:
    SSDDetector();
    ~SSDDetector() override;

    // False, with an error line, without an SSDDetectorConfig, with fewer
    // than two class names, or with outputs that give no prior.
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<IDetectorSetupParameters> params) override;
    // Refuses missing parameters (std::invalid_argument).
    bool Detect(const cv::Mat& image, const std::shared_ptr<IDetectionParameters>& params) override;
    std::vector<std::shared_ptr<Object>> GetObjects() override { return objects; }

    std::vector<std::shared_ptr<Object>> Detect(const cv::Mat& image);
    // Decodes over the smallest prior count of the three outputs.
    std::vector<std::shared_ptr<Object>> Decode(const ZavaVid::TensorMap& outputs, const std::uint64_t& classes) const;
    bool InitializeDetector(std::unique_ptr<File>& network, std::unique_ptr<File>& json);

    cv::Size InputSize() const { return {inputWidth, inputHeight}; }
    const std::vector<std::string>& ClassNames() const { return classNames; }

private:
    int inputHeight = 0;
    int inputWidth = 0;
    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::vector<std::shared_ptr<Object>> objects;
    std::vector<std::string> classNames;
    std::vector<std::string> wantedLabels;
    std::shared_ptr<SSDDetectorConfig> config;
    std::random_device randomDevice{"/dev/urandom"};
    std::unique_ptr<std::mt19937_64> randomEngine;
    std::uniform_int_distribution<int> identities{0, 2147483647};
};

}  // namespace OE::ObjectTracker2D
