#include "Src/Audio/KeywordDetector/LiveAudioKeywordDetector.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

#include "Src/Common/Log.h"
#include "Src/Common/Threading/BackgroundWork.h"
#include "Src/Audio/KeywordDetector/AudioFeatureExtractor.h"
#include "Src/Audio/KeywordDetector/DnnFeatureProcessor.h"

namespace BackgroundWork = BV::Threading::BackgroundWork;

namespace {
namespace DetectorSettings {
constexpr int FRAME_MS = 25;
constexpr int HOP_MS = 10;
constexpr int FEATURE_RATE = 8000;
constexpr int FEATURES = 13;
constexpr int BUFFER_MS = 500;
constexpr int QUEUE_MS = 100;
constexpr int HIGH_FREQ = 4000;
constexpr int LOW_FREQ = 0;
constexpr int WINDOW_FRAMES = 100;
}  // namespace DetectorSettings
}  // namespace

LiveAudioKeywordDetector::LiveAudioKeywordDetector(const std::string& modelPath, int sampleRate,
                                                   std::vector<std::string> keywords, std::vector<float> thresholds,
                                                   int keywordCount, KeywordCallback callback)
    : keywords_(std::move(keywords)),
      thresholds_(std::move(thresholds)),
      keywordCount_(std::clamp(keywordCount, 0, static_cast<int>(std::min(keywords_.size(), thresholds_.size())))),
      keywordCallback_(std::move(callback)) {
    using namespace DetectorSettings;
    BV_LOG_INFO("[LiveAudioKeywordDetector] INIT\n");
    // The worker would otherwise throw on its own thread at the first match.
    if (!keywordCallback_)
        throw std::invalid_argument("Keyword detector needs a keyword callback");
    featureExtractor_ = std::make_shared<MfccFeatureExtractor>(
        FRAME_MS, HOP_MS, FEATURE_RATE, FEATURES, sampleRate / 1000 * BUFFER_MS, HIGH_FREQ, LOW_FREQ, false);
    featureProcessor_ =
        std::make_shared<DnnFeatureProcessor>(FEATURES, sampleRate / 1000 * QUEUE_MS - 2, modelPath, WINDOW_FRAMES);
}

LiveAudioKeywordDetector::~LiveAudioKeywordDetector() = default;

bool LiveAudioKeywordDetector::copyAudioInputToInternalBuffer(const float* samples, int count) {
    return featureExtractor_->addInputTimeSeries(samples, count);
}

void LiveAudioKeywordDetector::startKeywordProcessor() {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (running_)
            return;
        running_ = true;
        generation = ++generation_;
    }
    // The loop holds the detector for a pass, not across its waits: a detector let go of
    // ends its loop at the next pass. Counted until it returns, so the exit waits for it.
    Task task = [weak = weak_from_this(), generation, piece = std::make_shared<BackgroundWork::Piece>()] {
        startKeywordProcessorThread_(weak, generation);
    };
    try {
        if (asyncRunner)
            static_cast<void>(asyncRunner(std::move(task)));
        else
            // On a thread of its own the piece also covers the thread's teardown.
            std::thread([task = std::move(task), piece = BackgroundWork::Piece()]() mutable {
                BackgroundWork::keepUntilThisThreadEnds(std::move(piece));
                task();
            }).detach();
    } catch (...) {
        std::lock_guard lock(mutex_);
        running_ = false;
        throw;
    }
}

void LiveAudioKeywordDetector::stopKeywordProcessor() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool LiveAudioKeywordDetector::stillRunning(std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    return running_ && generation == generation_;
}

void LiveAudioKeywordDetector::endAfterFailure(std::uint64_t generation, const char* what) {
    if (!failureLogged_)
        BV_LOG_ERROR("[LiveAudioKeywordDetector] detection stopped: %s\n", what);
    failureLogged_ = true;
    std::lock_guard lock(mutex_);
    if (generation == generation_)
        running_ = false;
}

bool LiveAudioKeywordDetector::waitPeriod(const std::weak_ptr<LiveAudioKeywordDetector>& weak) {
    Sleeper sleep;
    if (const auto self = weak.lock())
        sleep = self->sleeper;
    else
        return false;
    sleep(PASS_PERIOD);
    return true;
}

void LiveAudioKeywordDetector::startKeywordProcessorThread_(const std::weak_ptr<LiveAudioKeywordDetector>& weak,
                                                            std::uint64_t generation) {
    if (waitPeriod(weak))
        processInputAndGetMatchScores_(weak, generation);
}

void LiveAudioKeywordDetector::processInputAndGetMatchScores_(const std::weak_ptr<LiveAudioKeywordDetector>& weak,
                                                              std::uint64_t generation) {
    for (;;) {
        {
            const auto self = weak.lock();
            if (!self || !self->runPass(generation))
                return;
        }
        if (!waitPeriod(weak))
            return;
    }
}

bool LiveAudioKeywordDetector::runPass(std::uint64_t generation) {
    if (!stillRunning(generation))
        return false;
    // Nothing may leave the worker's thread: a failing pass ends detection.
    try {
        if (auto block = featureExtractor_->getAudioFeatures()) {
            std::vector<const float*> features;
            for (const auto& feature : block->data)
                features.push_back(feature.data());
            const std::vector<float> scores =
                featureProcessor_->copyFeatureVectorsToQueueAndProcessMultiple(features.data(), block->frameCount);
            const std::size_t compared = std::min(scores.size(), static_cast<std::size_t>(keywordCount_));
            for (std::size_t i = 0; i < compared; ++i)
                if (scores[i] > thresholds_[i])
                    keywordCallback_(keywords_[i]);
        }
    } catch (const std::exception& error) {
        endAfterFailure(generation, error.what());
        return false;
    } catch (const char* error) {
        endAfterFailure(generation, error);
        return false;
    }
    return true;
}
