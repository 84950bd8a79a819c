/*
 * Resamples host blocks to the detector's rate and copies the result into the detector's internal
 * buffer, leaving the host samples unchanged. One converter serves the whole stream, while the
 * detector can be created, replaced or cleared at any point between blocks. Calls that need a
 * detector do nothing when there is none.
 */
#include "Src/Audio/AudioProcessor/AudioKeywordDetectorSubProcessor.h"

#include <algorithm>
#include <exception>

#include "Src/Common/Log.h"
#include "Src/Audio/KeywordDetector/LiveAudioKeywordDetector.h"

namespace BV::Audio {

AudioKeywordDetectorSubProcessor::AudioKeywordDetectorSubProcessor() : converted_(CONVERTED_CAPACITY, 0.0f) {}

AudioKeywordDetectorSubProcessor::~AudioKeywordDetectorSubProcessor() = default;

void AudioKeywordDetectorSubProcessor::initAudio(const AudioInfo& info) {
    try {
        convertor_.init(info.discretization, KeywordDetectionSampleRate, CONVERTED_CAPACITY);
    } catch (const std::exception& error) {
        // The flag is never reset, so repeated failures log one line in this object's lifetime.
        if (!initFailureLogged_)
            BV_LOG_ERROR("[AudioKeywordDetectorSubProcessor] no keyword detection: %s\n", error.what());
        initFailureLogged_ = true;
    }
}

void AudioKeywordDetectorSubProcessor::processAudio(float* samples, std::size_t count) {
    // 0 after a failed init, which skips the loop; the frame callback still runs.
    const auto slice = static_cast<std::size_t>(convertor_.maxInputPerCall());
    for (std::size_t at = 0; slice > 0 && at < count; at += slice) {
        const std::size_t length = std::min(slice, count - at);
        // Runs even without a detector, so the converter's leftover stays in step with the stream.
        // At 44100 Hz a slice is up to 16384 samples.
        convertor_.process(samples + at, converted_.data(), static_cast<int>(length), &convertedCount_);
        // A short slice may complete no block; its samples then wait in the converter.
        if (convertedCount_ != 0 && detector_)
            detector_->copyAudioInputToInternalBuffer(converted_.data(), convertedCount_);
    }
    if (frameCallback_)
        frameCallback_();
}

void AudioKeywordDetectorSubProcessor::setKeywordDetectorParameters(const std::string& modelPath,
                                                                    const std::vector<std::string>& keywords,
                                                                    const std::vector<float>& thresholds,
                                                                    int keywordCount,
                                                                    Common::Callable<void(std::string)> callback) {
    // The lambda holds a shared pointer, so its copies all call the same callable, which lives as
    // long as any of them.
    auto shared = std::make_shared<Common::Callable<void(std::string)>>(std::move(callback));
    LiveAudioKeywordDetector::KeywordCallback keywordCallback;
    // An empty callback leaves keywordCallback empty as well, rather than wrapping something that
    // cannot be called.
    if (*shared)
        keywordCallback = [shared](std::string keyword) { (*shared)(std::move(keyword)); };
    // Built in a local first: if the constructor throws, detector_ is still the old one.
    auto detector = std::make_shared<LiveAudioKeywordDetector>(modelPath, KeywordDetectionSampleRate, keywords,
                                                               thresholds, keywordCount, std::move(keywordCallback));
    // The one replaced is only let go of: its loop ends at its next pass.
    detector_ = std::move(detector);
}

void AudioKeywordDetectorSubProcessor::keywordDetectorClear() {
    if (!detector_)
        return;
    // Stopped explicitly, because reset only drops this reference and another holder could keep
    // the detector alive.
    detector_->stopKeywordProcessor();
    detector_.reset();
}

void AudioKeywordDetectorSubProcessor::setAsyncRunnerHelper(AsyncRunner runner) {
    // The runner is stored in the detector itself, so it goes when that detector does.
    if (detector_)
        detector_->asyncRunner = std::move(runner);
}

void AudioKeywordDetectorSubProcessor::startKeywordProcessor() {
    if (detector_)
        detector_->startKeywordProcessor();
}

void AudioKeywordDetectorSubProcessor::stopKeywordProcessor() {
    if (detector_)
        detector_->stopKeywordProcessor();
}

}  // namespace BV::Audio
