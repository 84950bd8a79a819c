#pragma once
// The neural hand detector: a single-shot multi-scale anchor network decoded
// into hands (box, wrist and palm points, directions, size, pose flags) and
// grouped into one detection per hand. Configured from the hand model
// folder's "hand_data.json"; switches to a converted Core ML network once
// the model converter has it ready. One caller at a time.

#include <memory>
#include <string>
#include <vector>

#include "src/OE/ObjectDetector/ObjectDetector.h"

namespace OE {
class JsonFileReader;
namespace Utility {
class ZavaVidModelConverter;
}

namespace ObjectDetector {

class HandDetector : public ObjectDetector {
public:
    explicit HandDetector(std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter);
    ~HandDetector() override;

    // Throws the JSON library's type errors, and std::runtime_error naming
    // the key when the lists do not fit together or a decoding key holds a
    // value it does not know.
    void SetupConfig(std::shared_ptr<JsonFileReader> config);
    // True when this call loaded the network; false when one exists. Throws
    // std::runtime_error for a missing model file, for a network without the
    // configured input, and for one without a configured output or whose
    // output does not hold its scale's grid x grid x anchors values (or the
    // anchor table's rows), naming the output and the shape expected.
    bool RegisterModel(const std::shared_ptr<FileFactory>& fileFactory, bool registerFlag) override;
    // `frame` has four 8-bit channels. Throws std::runtime_error when an
    // output's size does not fit the configured grid and anchors.
    bool Detect(const Camera& camera, const cv::Mat& frame) override;
    std::vector<ObjectInfo> GetDetections() const override;
    const std::vector<std::string>& GetSupportedLabels() const override;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ObjectDetector
}  // namespace OE
