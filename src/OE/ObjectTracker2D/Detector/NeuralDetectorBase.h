#pragma once
// The anchor-based neural detector: fits the frame to the network input (a
// random square crop, or an aspect-preserving fit with a repeated border),
// runs the network, decodes every head against anchors made at set-up (as
// the configuration's score activation and box coding say), keeps anchors
// whose best class beats the threshold and suppresses overlaps per label. The hand detector and the classifier counter
// extend it.

#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/NeuralNetwork.h"
#include "src/OE/ObjectTracker2D/Detector/IDetector.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralBasedDetectorConfig.h"

namespace OE::ObjectTracker2D {

// Maps network coordinates back to the frame: for Pad the content's share of
// the input, for Random the crop's offset and extent along the long side.
struct PostprocessParameters {
    float horizontal = 0.0f;
    float vertical = 0.0f;
    float extent = 0.0f;
};

struct AnchorHead {
    int rows = 0;
    int cols = 0;
    // Centre x, centre y, width, height in input pixels.
    std::vector<cv::Vec4f> anchors;
};

class NeuralDetectorBase : public IDetector {
public:
    NeuralDetectorBase();

    // False, with an error line, for missing or wrong parameters, a second
    // set-up, a model that does not load or outputs smaller than the heads.
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<IDetectorSetupParameters> params) override;
    bool Detect(const cv::Mat& frameRGBA, const std::shared_ptr<IDetectionParameters>& params) override;
    cv::Rect_<float> GetNormalizedDetectionRegion() override;
    std::vector<std::shared_ptr<Object>> GetObjects() override { return objects; }

    // Hooks of the anchor decoding for detectors that read more per anchor; nothing here.
    virtual void InitObjectSpecificPostProcess(const ZavaVid::TensorMap&, int) {}
    virtual void ParseObjectSpecificInformationPerAnchor(const std::shared_ptr<Object>&, int) {}
    virtual cv::Size computeDetectorInputSize();
    virtual bool Postprocess(const ZavaVid::TensorMap& outputs, const PostprocessParameters& params);

    cv::Mat Preprocess(const cv::Mat& frameRGBA, PostprocessParameters& params);
    bool PrecalculateAnchors(int width, int height);

    const std::vector<AnchorHead>& Anchors() const { return anchors; }
    cv::Size InputSize() const { return inputSize; }
    const std::shared_ptr<NeuralBasedDetectorConfig>& Config() const { return config; }

protected:
    // What the decoding reads of each output; checked once at set-up.
    virtual std::vector<OutputNeed> RequiredOutputs() const;
    std::size_t AnchorCount(std::size_t head) const;
    // Score values of one anchor in a classification output.
    std::size_t ScoresPerAnchor() const;

    int idCounter = 0;
    cv::Rect_<float> detectionRegion;
    std::shared_ptr<NeuralBasedDetectorConfig> config;
    std::unique_ptr<ZavaVid::ZavaVid> network;
    cv::Size frameSize;
    cv::Size inputSize;
    std::vector<AnchorHead> anchors;
    std::vector<std::shared_ptr<Object>> objects;
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;

private:
    void SetupNetwork(const std::shared_ptr<FileFactory>& files);
};

}  // namespace OE::ObjectTracker2D
