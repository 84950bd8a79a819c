#pragma once
// The neural tracker: runs its network on a crop and reads one object from
// the named heads: confidence from score pairs, the box around the crop
// centre, landmarks and a direction. Derived trackers replace the parsing.

#include <memory>
#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/NeuralNetwork.h"
#include "src/OE/ObjectTracker2D/Tracker/ITracker.h"
#include "src/OE/ObjectTracker2D/Tracker/NeuralBasedTrackerConfig.h"

namespace OE::ObjectTracker2D {

class NeuralTrackerBase : public ITracker {
public:
    ~NeuralTrackerBase() override;

    // False for missing or wrong parameters, a second set-up, a model that
    // does not load, or outputs smaller than the parsing reads.
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<ITrackerSetupParameters> params) override;
    // Throws std::runtime_error when no network is set up.
    std::vector<std::shared_ptr<Object>> Track(const FrameData& frame) override;
    void SetBoundingBox(const FrameData& frame, std::shared_ptr<Object> object) override;
    void RemoveTargets(const std::vector<int>& ids) override;
    bool IsMultiTarget() override { return false; }

    virtual std::shared_ptr<Object> ParsePrediction(ZavaVid::TensorMap& outputs);

    // The channel values of the cell under the normalised point, clamped to the grid.
    static std::vector<float> getPredictionFromGrid(const ZavaVid::Tensor& tensor, const cv::Point_<float>& point);

    const std::shared_ptr<NeuralBasedTrackerConfig>& Config() const { return config; }

protected:
    // What the parsing reads of each output; checked once at set-up.
    virtual std::vector<OutputNeed> RequiredOutputs() const;
    // One Track on a blank crop; false, with an error line, when it throws.
    bool WarmUp();

    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::shared_ptr<NeuralBasedTrackerConfig> config;
    std::shared_ptr<Utility::ZavaVidModelConverter> modelConverter;
    // A converted network that arrived after set-up; installed at the next Track.
    std::shared_ptr<ParkedNetwork> lateNetwork = std::make_shared<ParkedNetwork>();

private:
    void SetupNetwork(const std::shared_ptr<FileFactory>& files);
};

}  // namespace OE::ObjectTracker2D
