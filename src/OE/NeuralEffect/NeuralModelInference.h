#pragma once
// One loaded neural effect model: registered from its configuration on the
// back end the configuration prefers, then run on pictures with the
// configured padding, noise and normalisation undone on the way out. No lock:
// the owner serialises the calls.

#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/NeuralEffect/NeuralModelParameters.h"
#include "src/ZavaVid/Tensor.h"

namespace ZavaVid {
class ZavaVid;
}

namespace OE::NeuralEffect {

class NeuralModelInference {
public:
    // 32-bit floats, channels side by side: an OpenCV float matrix's layout.
    static constexpr ZavaVid::TensorFormat TargetTensorFormat{ZavaVid::Float32, ZavaVid::NHWC};

    // An empty cache directory restricts loading to the CPU back end.
    explicit NeuralModelInference(std::string cacheDirectory);
    ~NeuralModelInference();
    NeuralModelInference(const NeuralModelInference&) = delete;
    NeuralModelInference& operator=(const NeuralModelInference&) = delete;

    // Loads synchronously. False only for an empty pointer: a manager that
    // loads no model still registers (hasModel tells). Load and conversion
    // failures are the front end's exceptions.
    bool registerModel(std::shared_ptr<NeuralModelParameters> parameters);
    bool hasModel() const { return m_zavaVid != nullptr; }

    // (output picture with float channels, warp picture or empty). A missing
    // output layer or more mean values than output channels logs and returns
    // the input picture. Throws std::runtime_error without a loaded model.
    std::pair<cv::Mat, cv::Mat> runInference(const cv::Mat& image,
                                             const std::unordered_map<std::string, cv::Mat>& features);
    // The same without side inputs; the output picture is rounded to 8 bits.
    std::pair<cv::Mat, cv::Mat> runInference(const cv::Mat& image);

    // Adds independent normal samples to every channel of a 3-channel float
    // picture; rows may be split across threads.
    void addNoise(cv::Mat& image);

private:
    std::string m_cacheDirectory;
    std::unique_ptr<ZavaVid::ZavaVid> m_zavaVid;
    std::shared_ptr<File> m_modelFile;
    std::shared_ptr<NeuralModelParameters> m_parameters;
    std::unique_ptr<std::normal_distribution<float>> m_noiseDistribution;
};

}  // namespace OE::NeuralEffect
