#pragma once
// A whole-frame classifier on the detector's machinery that scores how many
// objects the frame shows: count class 0 ("0"), 1 ("1") or 2 ("2+"). It
// makes no objects.

#include <unordered_map>

#include "src/OE/ObjectTracker2D/Detector/NeuralDetectorBase.h"

namespace OE::ObjectTracker2D {

class NeuralClassifierCounter : public NeuralDetectorBase {
public:
    NeuralClassifierCounter() { countScores.max_load_factor(1.0f); }

    // Always throws std::logic_error: a counter has no objects.
    std::vector<std::shared_ptr<Object>> GetObjects() override;
    bool Postprocess(const ZavaVid::TensorMap& outputs, const PostprocessParameters& params) override;

    std::unordered_map<int, float> countScores;

protected:
    std::vector<OutputNeed> RequiredOutputs() const override;
};

}  // namespace OE::ObjectTracker2D
