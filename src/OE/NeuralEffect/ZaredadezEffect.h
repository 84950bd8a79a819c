#pragma once
// The whole-image neural effect: models registered by name load on threads
// of their own, one is activated, and the active model turns the last input
// picture (resized to the input size) into the result picture. Safe to call
// from several threads; a load is waited for with the effects' lock held, so
// the calls that need that lock wait as long. Must be owned by a std::shared_ptr.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <opencv2/core/mat.hpp>

#include "src/OE/NeuralEffect/NeuralEffect.h"

namespace OE::NeuralEffect {

class ZaredadezEffect : public NeuralEffect, public std::enable_shared_from_this<ZaredadezEffect> {
public:
    explicit ZaredadezEffect(TargetDeviceClass deviceClass);
    ~ZaredadezEffect() override;

    // False while no input size is set. A load still running that is replaced
    // under the same name (or unregistered) is waited for.
    bool registerEffect(const std::string& name, std::shared_ptr<FileFactory> fileFactory) override;
    bool unregisterEffect(const std::string& name) override;
    // Waits for the load; rethrows its failure. False for an unknown name.
    bool activateEffect(const std::string& name);
    void setCacheDirectory(const std::string& directory) override;
    void setAsyncLoad(bool asyncLoad) override;
    // Rounds both sides up to multiples of 4; never throws.
    void setInputSize(const cv::Size& size) override;
    void setInputImage(const cv::Mat& image);
    // Runs on the calling thread and reports through `callback` (an empty one
    // throws std::bad_function_call, after a successful run is stored).
    void processAsync(std::function<void(bool)> callback);
    cv::Mat getResult();
    void clear() override;

private:
    using Loading = std::shared_future<std::shared_ptr<NeuralModelInference>>;

    cv::Size m_inputSize;
    cv::Mat m_inputImage;
    cv::Mat m_result;
    std::recursive_mutex m_resultMutex;
    std::recursive_mutex m_inputMutex;
    std::recursive_mutex m_effectsMutex;
    std::unordered_map<std::string, Loading> m_effects;
};

}  // namespace OE::NeuralEffect
