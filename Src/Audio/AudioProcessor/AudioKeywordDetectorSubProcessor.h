#pragma once
// Feeds host blocks, converted to 8000 Hz, to the live keyword detector. Every
// call is made under the audio processor's mutex.

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Base/Callable.h"
#include "Src/Audio/AudioChain/SampleRateConvertor.h"
#include "Src/Audio/AudioProcessor/IAudioSubProcessor.h"

class LiveAudioKeywordDetector;

namespace BV::Audio {

class AudioKeywordDetectorSubProcessor final : public IAudioSubProcessor {
public:
    static constexpr int KeywordDetectionSampleRate = 8000;
    static constexpr int CONVERTED_CAPACITY = 0x10000;
    using AsyncRunner = std::function<std::future<void>(std::function<void()>)>;

    AudioKeywordDetectorSubProcessor();
    ~AudioKeywordDetectorSubProcessor() override;

    // A rate the converter cannot take is logged once; nothing is converted then.
    void initAudio(const AudioInfo& info) override;
    // Converts the block (slices keep the output within its buffer), hands
    // the converted samples to the detector, then calls the frame callback.
    void processAudio(float* samples, std::size_t count) override;

    // A new detector replaces the current one, which is stopped;
    // errors creating it reach the caller and leave the current one in place.
    void setKeywordDetectorParameters(const std::string& modelPath, const std::vector<std::string>& keywords,
                                      const std::vector<float>& thresholds, int keywordCount,
                                      Common::Callable<void(std::string)> callback);
    bool isInitializedKeywordDetector() const { return detector_ != nullptr; }
    void keywordDetectorClear();
    // Dropped without a detector: set it again after each new detector.
    void setAsyncRunnerHelper(AsyncRunner runner);
    void startKeywordProcessor();
    void stopKeywordProcessor();
    void setFrameCallback(Common::Callable<void()> callback) { frameCallback_ = std::move(callback); }

    const std::shared_ptr<LiveAudioKeywordDetector>& detectorForTesting() const { return detector_; }
    // Converted samples of the last converted slice.
    int lastConvertedCount() const { return convertedCount_; }

private:
    SampleRateConvertor convertor_;
    std::vector<float> converted_;
    int convertedCount_ = 0;
    std::shared_ptr<LiveAudioKeywordDetector> detector_;
    Common::Callable<void()> frameCallback_;
    bool initFailureLogged_ = false;
};

}  // namespace BV::Audio
