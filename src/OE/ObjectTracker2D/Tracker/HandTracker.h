#pragma once
// The hand tracker: landmarks from one heatmap per landmark (expected
// position and spread of its softmax), box, directions and events read at the
// grid cell under the first landmark, and an optional segmentation mask.

#include <memory>
#include <vector>

#include "src/OE/ObjectTracker2D/Tracker/NeuralTrackerBase.h"

namespace OE::ObjectTracker2D {

class HandTracker : public NeuralTrackerBase {
public:
    // Always an object. Outputs that do not fit the configuration throw
    // std::runtime_error (std::logic_error for the event count); set-up's
    // warm-up turns that into a failed set-up.
    std::shared_ptr<Object> ParsePrediction(ZavaVid::TensorMap& outputs) override;

protected:
    std::vector<OutputNeed> RequiredOutputs() const override;

private:
    std::vector<float> heatmapBuffer;
};

}  // namespace OE::ObjectTracker2D
