#pragma once
// Base of the neural effects: one model configuration and one loaded model,
// run on a picture and its named side inputs after checking them against the
// configuration. Takes no lock; its owner serialises the calls.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "src/OE/Common/IConfig.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/NeuralEffect/NeuralModelInference.h"
#include "src/OE/NeuralEffect/NeuralModelParameters.h"

namespace OE::NeuralEffect {

class NeuralEffect {
public:
    explicit NeuralEffect(TargetDeviceClass deviceClass);
    virtual ~NeuralEffect();

    // Reads the configuration (kept even when a later check fails) and loads
    // the model synchronously. Throws std::runtime_error without a configured
    // input size or cache directory; load failures pass through.
    virtual bool registerEffect(const std::string& name, std::shared_ptr<FileFactory> fileFactory);
    virtual bool unregisterEffect(const std::string& name);
    virtual void setCacheDirectory(const std::string& directory);
    virtual void setAsyncLoad(bool asyncLoad);
    // Throws std::runtime_error for a side that is not positive.
    virtual void setInputSize(const cv::Size& size);
    // Throws std::runtime_error without a model, for an empty picture or side
    // input, and for a picture of another size than the configured one.
    virtual std::pair<cv::Mat, cv::Mat> process(const cv::Mat& image,
                                                const std::unordered_map<std::string, cv::Mat>& features);
    virtual void clear();

    // These read the registered configuration; std::runtime_error before one.
    cv::Size getInputSize() const;
    std::vector<float> getTextureScale() const;
    float getTexturePosition() const;
    int getBlendMode() const;

protected:
    const NeuralModelParameters& registeredParameters() const;

    TargetDeviceClass m_deviceClass;
    std::string m_cacheDirectory;
    bool m_asyncLoad = true;
    std::shared_ptr<NeuralModelParameters> m_parameters;
    std::shared_ptr<NeuralModelInference> m_modelInference;
};

}  // namespace OE::NeuralEffect
