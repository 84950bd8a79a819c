#pragma once
// The facial-expression system's state. Lock order: modelMutex, then
// resultsMutex; nothing takes them the other way round.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "src/OE/FacialExpression/FacialExpressionSystem.h"
#include "src/OE/FacialExpression/Label.h"
#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid {
class ZavaVid;
}

namespace OE::PlatformSpecific::iOS {
class ThreadPool;
}

namespace OE::NeuralEffect {
class VLDuvaZezovAlignImage;
}

namespace OE::FacialExpression {

namespace SystemState {
constexpr std::uint8_t NOT_INITIALISED = 0;
constexpr std::uint8_t INITIALISING = 1;  // also for good after a failed set-up
constexpr std::uint8_t READY = 2;
}  // namespace SystemState

class System::Impl : public std::enable_shared_from_this<System::Impl> {
public:
    Impl(bool runAsync, std::string cacheDirectory);
    virtual ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void initIfNecessary(const std::shared_ptr<FileFactory>& files);
    void process(InputData&& input);
    void restart();
    std::vector<FacialExpressionType> getFacialExpressionDescriptors() const;

    // The network input of one face: aligned, matched to the network's
    // channels, cropped, as 32-bit floats.
    cv::Mat prepareInput(const cv::Mat& image, const std::vector<cv::Point>& points) const;
    // True when too little of the face box lies inside the picture (or the box is empty).
    bool isFaceOutsideOfImage(const cv::Rect& imageRect, const cv::Rect& faceRect) const;

    // Core ML modes of "coreMlMode".
    static std::uint8_t coreMlModeFromString(const std::string& text);

    std::atomic<std::uint8_t> state{SystemState::NOT_INITIALISED};
    bool runAsync;
    std::string cacheDirectory;
    mutable std::mutex modelMutex;
    mutable std::mutex resultsMutex;
    std::unique_ptr<PlatformSpecific::iOS::ThreadPool> threadPool;
    ZavaVid::ModelParams modelParams;
    std::vector<Label> labels;
    cv::Rect inputCrop;
    float minFaceInImageRatio = 0.0f;
    std::unique_ptr<NeuralEffect::VLDuvaZezovAlignImage> aligner;
    std::int32_t inputChannelCount = 0;
    bool isInputGrayscale = false;
    std::uint8_t coreMlMode = 0;
    std::unique_ptr<ZavaVid::ZavaVid> network;
    std::future<bool> pendingTask;
    std::vector<FacialExpressionType> facialExpressions;

private:
    static void initTask(const std::weak_ptr<Impl>& weakSelf, const std::shared_ptr<FileFactory>& files);
    void setUp(FileFactory& files);
    static bool classifyTask(const std::weak_ptr<Impl>& weakSelf, const InputData& input);
    void classify(const InputData& input);
    FacialExpressionType classifyFace(cv::Mat& crop);
};

}  // namespace OE::FacialExpression
