#include "src/OE/NeuralEffect/ZaredadezEffect.h"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace OE::NeuralEffect {

ZaredadezEffect::ZaredadezEffect(TargetDeviceClass deviceClass) : NeuralEffect(deviceClass) {}

ZaredadezEffect::~ZaredadezEffect() = default;

bool ZaredadezEffect::registerEffect(const std::string& name, std::shared_ptr<FileFactory> fileFactory) {
    auto parameters = std::make_shared<NeuralModelParameters>(std::move(fileFactory), m_deviceClass);
    {
        std::lock_guard lock(m_inputMutex);
        if (m_inputSize.width * m_inputSize.height <= 0)
            return false;
        parameters->m_inputShape = {m_inputSize.width, m_inputSize.height, 3, 1};
    }
    std::lock_guard lock(m_effectsMutex);
    const std::string cacheDirectory = m_cacheDirectory;
    Loading loading = std::async(std::launch::async, [parameters, cacheDirectory] {
                          auto inference = std::make_shared<NeuralModelInference>(cacheDirectory);
                          inference->registerModel(parameters);
                          return inference;
                      }).share();
    // Replacing the last holder of a load still running waits for it, the lock held: the
    // effect's other calls wait as long.
    m_effects[name] = std::move(loading);
    return true;
}

bool ZaredadezEffect::unregisterEffect(const std::string& name) {
    std::lock_guard lock(m_effectsMutex);
    // As in registerEffect, erasing a load still running waits for it.
    return m_effects.erase(name) != 0;
}

bool ZaredadezEffect::activateEffect(const std::string& name) {
    std::lock_guard lock(m_effectsMutex);
    const std::shared_ptr<ZaredadezEffect> self = shared_from_this();
    const auto found = m_effects.find(name);
    if (found == m_effects.end())
        return false;
    // Waits for the load with the lock held; a failed load rethrows its error.
    m_modelInference = found->second.get();
    return true;
}

void ZaredadezEffect::setCacheDirectory(const std::string& directory) {
    std::lock_guard lock(m_effectsMutex);
    m_cacheDirectory = directory;
}

void ZaredadezEffect::setAsyncLoad(bool asyncLoad) {
    std::lock_guard lock(m_inputMutex);
    m_asyncLoad = asyncLoad;
}

void ZaredadezEffect::setInputSize(const cv::Size& size) {
    std::lock_guard lock(m_inputMutex);
    m_inputSize = {(size.width + 3) & ~3, (size.height + 3) & ~3};
}

void ZaredadezEffect::setInputImage(const cv::Mat& image) {
    std::lock_guard lock(m_inputMutex);
    if (m_inputSize.width * m_inputSize.height <= 0)
        return;
    cv::resize(image, m_inputImage, m_inputSize, 0, 0, cv::INTER_LINEAR);
}

void ZaredadezEffect::processAsync(std::function<void(bool)> callback) {
    const std::shared_ptr<ZaredadezEffect> self = shared_from_this();
    // An empty callback throws std::bad_function_call here, after the result is stored.
    const auto report = [&callback](bool success) { callback(success); };
    std::shared_ptr<NeuralModelInference> model;
    {
        std::lock_guard lock(m_effectsMutex);
        model = m_modelInference;
    }
    if (!model) {
        report(false);
        return;
    }
    cv::Mat output;
    bool success = false;
    {
        std::lock_guard lock(m_inputMutex);
        if (m_inputImage.empty()) {
            report(false);
            return;
        }
        // Holding the input lock also keeps two runs of the model apart.
        try {
            output = model->runInference(m_inputImage).first;
            success = true;
        } catch (...) {
            // Whatever the run throws is a failed frame for the callback.
        }
    }
    if (success) {
        try {
            if (output.channels() == 4)
                cv::cvtColor(output, output, cv::COLOR_BGRA2BGR);
            else if (output.channels() == 1)
                cv::cvtColor(output, output, cv::COLOR_GRAY2BGR);
            std::lock_guard lock(m_resultMutex);
            m_result = output;
        } catch (...) {
            success = false;
        }
    }
    report(success);
}

cv::Mat ZaredadezEffect::getResult() {
    std::lock_guard lock(m_resultMutex);
    cv::Mat copy;
    m_result.copyTo(copy);
    return copy;
}

void ZaredadezEffect::clear() {
    std::lock_guard lock(m_effectsMutex);
    m_modelInference.reset();
}

}  // namespace OE::NeuralEffect
