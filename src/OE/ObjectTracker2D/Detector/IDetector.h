#pragma once
// What a track logic asks of a detector: set up once, then find the objects
// of a whole RGBA frame, normalised to the frame.

#include <cstdint>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/Object.h"

namespace OE {
class FileFactory;
class IConfig;
namespace Utility {
class ZavaVidModelConverter;
}
}  // namespace OE

namespace OE::ObjectTracker2D {

struct IDetectorSetupParameters {
    virtual ~IDetectorSetupParameters() = default;
    bool runAsync = true;
    std::shared_ptr<IConfig> config;
};

struct NeuralDetectorSetupParameters : IDetectorSetupParameters {
    int frameWidth = 0;
    int frameHeight = 0;
    bool checkFrameSize = true;
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
};

struct IDetectionParameters {
    virtual ~IDetectionParameters() = default;
    std::uint8_t confidenceMode = 0;
};

class IDetector {
public:
    virtual ~IDetector() = default;
    virtual bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<IDetectorSetupParameters> params) = 0;
    // True when at least one object was found.
    virtual bool Detect(const cv::Mat& frameRGBA, const std::shared_ptr<IDetectionParameters>& params) = 0;
    // The part of the last frame the detector looked at, normalised.
    virtual cv::Rect_<float> GetNormalizedDetectionRegion() { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    virtual std::vector<std::shared_ptr<Object>> GetObjects() = 0;
};

}  // namespace OE::ObjectTracker2D
