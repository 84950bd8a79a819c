/*
 * Guards one model between registration and use: a picture is checked here against the stored
 * configuration and then handed to the inference object. The cache directory and the asynchronous
 * flag must be set before registerEffect, since later changes wait for the next registration. The
 * getters need only the configuration, while process() needs the model object as well.
 */
#include "src/OE/NeuralEffect/NeuralEffect.h"

#include <stdexcept>

namespace OE::NeuralEffect {

NeuralEffect::NeuralEffect(TargetDeviceClass deviceClass) : m_deviceClass(deviceClass) {}

NeuralEffect::~NeuralEffect() = default;

bool NeuralEffect::registerEffect(const std::string&, std::shared_ptr<FileFactory> fileFactory) {
    m_parameters = std::make_shared<NeuralModelParameters>(std::move(fileFactory), m_deviceClass);
    // Must precede registerModel, which reads the mode; without the flag the record's default of 1
    // stays.
    if (m_asyncLoad)
        m_parameters->m_loadMode = 2;
    if (m_parameters->m_inputShape.width == 0 || m_parameters->m_inputShape.height == 0)
        throw std::runtime_error("Input image size in config is not positive");
    if (m_cacheDirectory.empty())
        throw std::runtime_error("Empty m_cacheDirectory, probably not set up");
    // Stored before loading, so if registerModel throws, process() passes its first check and
    // runInference reports the absent model.
    m_modelInference = std::make_shared<NeuralModelInference>(m_cacheDirectory);
    m_modelInference->registerModel(m_parameters);
    return true;
}

bool NeuralEffect::unregisterEffect(const std::string&) { return true; }

void NeuralEffect::setCacheDirectory(const std::string& directory) { m_cacheDirectory = directory; }

void NeuralEffect::setAsyncLoad(bool asyncLoad) { m_asyncLoad = asyncLoad; }

// Changes what process() accepts and getInputSize() returns; the shape given to the model at
// registration was a copy and does not follow.
void NeuralEffect::setInputSize(const cv::Size& size) {
    if (size.width <= 0 || size.height <= 0)
        throw std::runtime_error("Attempt to set up not positive input image size");
    if (!m_parameters)
        throw std::runtime_error("Effect was not registered");
    m_parameters->m_inputShape.width = size.width;
    m_parameters->m_inputShape.height = size.height;
}

std::pair<cv::Mat, cv::Mat> NeuralEffect::process(const cv::Mat& image,
                                                  const std::unordered_map<std::string, cv::Mat>& features) {
    if (!m_modelInference)
        throw std::runtime_error("Effect was not set");
    if (image.empty())
        throw std::runtime_error("Input image is empty");
    for (const auto& [name, feature] : features)
        if (feature.empty())
            throw std::runtime_error("Input feature " + name + " is empty");
    // The configured size excludes padding: with 256 and a padding of 8 on both sides, the picture
    // must be 256 wide, not 272, as runInference adds the border itself.
    const ZavaVid::TensorShape& shape = registeredParameters().m_inputShape;
    if (image.cols != shape.width || image.rows != shape.height)
        throw std::runtime_error("Input image size differs from the size specified in the config file");
    return m_modelInference->runInference(image, features);
}

// Leaves the configuration in place, so the getters keep working while process() throws until the
// next registerEffect.
void NeuralEffect::clear() { m_modelInference.reset(); }

const NeuralModelParameters& NeuralEffect::registeredParameters() const {
    if (!m_parameters)
        throw std::runtime_error("Effect was not registered");
    return *m_parameters;
}

cv::Size NeuralEffect::getInputSize() const {
    const ZavaVid::TensorShape& shape = registeredParameters().m_inputShape;
    return {shape.width, shape.height};
}

std::vector<float> NeuralEffect::getTextureScale() const { return registeredParameters().m_textureScale; }

float NeuralEffect::getTexturePosition() const { return registeredParameters().m_texturePosition; }

int NeuralEffect::getBlendMode() const { return registeredParameters().m_blendMode; }

}  // namespace OE::NeuralEffect
