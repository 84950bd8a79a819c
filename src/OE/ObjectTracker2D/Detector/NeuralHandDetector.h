#pragma once
// Hands: the anchor detector plus, per detection head, a left/right head
// (two scores per anchor) and optionally a pointing-direction head (three
// values per anchor), stored in the object's hand information and directions.

#include <string>
#include <vector>

#include "src/OE/ObjectTracker2D/Detector/NeuralDetectorBase.h"

namespace OE::ObjectTracker2D {

class HandDetectorConfig : public NeuralBasedDetectorConfig {
public:
    // Throws std::runtime_error when the L/R or direction heads do not pair
    // with the detection heads.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    std::vector<std::string> lrHeads;
    std::vector<std::string> directionHeads;
    std::string directionName;
};

class NeuralHandDetector : public NeuralDetectorBase {
public:
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<IDetectorSetupParameters> params) override;
    void InitObjectSpecificPostProcess(const ZavaVid::TensorMap& outputs, int head) override;
    void ParseObjectSpecificInformationPerAnchor(const std::shared_ptr<Object>& object, int anchor) override;

protected:
    std::vector<OutputNeed> RequiredOutputs() const override;

private:
    const float* lrScores = nullptr;
    const float* directionValues = nullptr;
    std::shared_ptr<HandDetectorConfig> handConfig;
};

}  // namespace OE::ObjectTracker2D
