#pragma once
// A tracker that reads one heatmap per landmark and takes the peak cell of a
// window of the input's size (optionally a power-weighted centre of mass),
// marking landmarks whose peak reaches "min_landmark_score" valid.

#include <memory>

#include "src/OE/ObjectTracker2D/Tracker/NeuralTrackerBase.h"

namespace OE::ObjectTracker2D {

class SkeletonNeuralHeatmapTracker : public NeuralTrackerBase {
public:
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<ITrackerSetupParameters> params) override;
    // No object (and "Heatmap wrong shape") unless there is one label fewer
    // than heatmaps; a heatmap smaller than the input window or a short
    // segmentation output throws std::runtime_error.
    std::shared_ptr<Object> ParsePrediction(ZavaVid::TensorMap& outputs) override;

protected:
    std::vector<OutputNeed> RequiredOutputs() const override;

    bool useCenterOfMass = false;
    float maxCenterOfMassStd = 0.0f;
    float centerOfMassPower = 1.0f;
};

}  // namespace OE::ObjectTracker2D
