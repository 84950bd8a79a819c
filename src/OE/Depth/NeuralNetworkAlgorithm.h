#pragma once
// Depth from a single-input, single-output network described by a model
// folder's configuration. Starts on the CPU engine; with a cache folder and
// Core ML support the model is converted for the first frame's shape and the
// network switches over when the conversion succeeded.

#include <memory>
#include <string>

#include "src/OE/Depth/ExtractionAlgorithm.h"

namespace OE {
class FileFactory;
}

namespace OE::Depth {

class NeuralNetworkAlgorithm final : public ExtractionAlgorithm {
public:
    // Throws std::runtime_error for an unreadable configuration or model
    // ("Unable to open model") and for an "image_mean" of one or two values;
    // std::invalid_argument for a "scale" outside 0 to 1.
    NeuralNetworkAlgorithm(const std::shared_ptr<FileFactory>& files, const std::string& configName,
                           const std::string& cachePath);
    ~NeuralNetworkAlgorithm() override;

    // Throws std::out_of_range when the network lacks the configured output
    // and std::runtime_error for an output of more than one channel.
    void Update(const cv::Mat& frame) override;
    cv::Mat GetDepthMap() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace OE::Depth
