#pragma once
// A tracker that reads one heatmap per landmark and takes the expected
// position of each heatmap as a distribution, with its spread.

#include <memory>

#include "src/OE/ObjectTracker2D/Tracker/NeuralTrackerBase.h"

namespace OE::ObjectTracker2D {

class PetNeuralHeatmapTracker : public NeuralTrackerBase {
public:
    // No object (and "Heatmap wrong shape") unless there is one more label than heatmaps.
    std::shared_ptr<Object> ParsePrediction(ZavaVid::TensorMap& outputs) override;

protected:
    std::vector<OutputNeed> RequiredOutputs() const override;
};

}  // namespace OE::ObjectTracker2D
