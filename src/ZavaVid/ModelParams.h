#pragma once
// The options of a network object and the named inputs and outputs of a model.

#include <string>
#include <vector>

#include "src/ZavaVid/Tensor.h"

namespace ZavaVid {

struct Options {
    std::vector<float> mean;  // per channel, subtracted from a single input
    float scale = 1.0f;       // applied after the mean; must lie in [0, 1]
    bool enableMeanSubtraction = false;
    bool enableScale = false;
    bool useCPUOnly = false;  // Core ML only
    std::string cacheDirectory;
};

struct ModelInputOutput {
    std::string name;
    TensorShape shape;  // all zero: not specified
};

struct ModelParams {
    ModelParams() = default;
    ModelParams(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

    std::vector<std::string> GetInputNames() const;
    std::vector<std::string> GetOutputNames() const;
    bool AreInputsComplete() const;
    bool AreOutputsComplete() const;

    std::vector<ModelInputOutput> m_modelInputs;
    std::vector<ModelInputOutput> m_modelOutputs;
};

}  // namespace ZavaVid
