/*
 * Gathers an audio level and spoken keywords for each video frame from sub-processors that are
 * created on demand on an audio processor. The manager and its callbacks share one State block,
 * which the callbacks hold weakly, so a late callback does nothing once the manager is gone.
 * Keywords collect in `pending` until takeAnalysisData moves them out. The processor delegate has
 * to be set before a mask or a keyword model calls for a sub-processor, because creating one
 * throws without it.
 */
#include "Src/CoreManager/AudioAnalysisManager.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Audio/AudioProcessor/AudioAnalysisSubProcessor.h"
#include "Src/Audio/AudioProcessor/AudioKeywordDetectorSubProcessor.h"
#include "Src/Audio/AudioProcessor/AudioProcessor.h"
#include "Src/Audio/AudioProcessor/AudioSubProcessorWrapper.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {
namespace {
namespace AnalysisConstants {
// The third video frame in a row with no audio frame callback in between sets the level to silence
// and drops the waiting keywords.
constexpr int SILENT_VIDEO_FRAMES = 3;
constexpr const char* POOL_NAME = "BrevantKeywordDetection";
}  // namespace AnalysisConstants

// Compares exactly, without a tolerance; a NaN differs even from itself and so counts as a change.
bool sameThresholds(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}
}  // namespace

// `pendingMutex` guards `pending`, which the keyword callback also writes. `videoFrames` is atomic
// because the audio callback resets it while video frames count it up. The other members are used
// without a lock and must stay on the frame thread.
struct AudioAnalysisManager::State {
    std::uint32_t mask = 0;
    // Weak, so the manager does not keep the processor alive; create has to lock it each time.
    std::weak_ptr<Audio::AudioProcessor> processor;
    std::shared_ptr<Audio::AudioSubProcessorWrapper<Audio::AudioAnalysisSubProcessor>> level;
    std::shared_ptr<Audio::AudioSubProcessorWrapper<Audio::AudioKeywordDetectorSubProcessor>> keywords;
    AudioAnalysisData pending;
    TrackingParameters::KeywordDetectionParameters applied;
    std::shared_ptr<Threading::ThreadPool> pool;
    std::mutex pendingMutex;
    std::atomic<std::int32_t> videoFrames{0};

    // The frame callback captures a copy of the weak pointer. A strong one would let the callback
    // keep alive the very State that owns the wrapper.
    template <class T>
    std::shared_ptr<Audio::AudioSubProcessorWrapper<T>> create(const std::weak_ptr<State>& weak) {
        const auto audioProcessor = processor.lock();
        if (!audioProcessor)
            throw Exception("[AudioAnalysisManager] Can not create sub-processor");
        auto wrapper = audioProcessor->createSubProcessor<T>();
        wrapper->withLock([&weak](T& subProcessor) {
            subProcessor.setFrameCallback([weak] {
                if (const auto state = weak.lock())
                    state->videoFrames.store(0);
            });
        });
        return wrapper;
    }
};

AudioAnalysisManager::AudioAnalysisManager() : state_(std::make_shared<State>()) {}

AudioAnalysisManager::~AudioAnalysisManager() = default;

void AudioAnalysisManager::setAudioProcessorDelegate(const std::weak_ptr<Audio::AudioProcessor>& processor) {
    if (processor.expired())
        throw Exception("[AudioAnalysisManager] Can not get processor delegate");
    // Sub-processors that already exist are not moved over; only later creations use the new
    // processor.
    state_->processor = processor;
}

// A cleared bit drops its sub-processor and a set bit creates one only if it is absent. Going from
// 0x80 to 0x400080 keeps the level sub-processor and adds the keyword detector.
void AudioAnalysisManager::setUseAnalyzers(std::uint32_t mask) {
    State& state = *state_;
    if (mask == state.mask)
        return;
    state.mask = mask;
    if (!(mask & AudioAnalysisRequirements::AUDIO_LEVEL))
        state.level.reset();
    else if (!state.level)
        state.level = state.create<Audio::AudioAnalysisSubProcessor>(state_);
    if (mask & AudioAnalysisRequirements::SPOKEN_KEYWORDS) {
        if (!state.keywords)
            state.keywords = state.create<Audio::AudioKeywordDetectorSubProcessor>(state_);
    } else {
        // The detector's loop holds it for a pass only, so it ends with its sub-processor.
        state.keywords.reset();
    }
}

void AudioAnalysisManager::videoFrameAppeared() {
    // fetch_add returns the count before the addition, hence the + 1: the first and second frames
    // return here, the third and later ones go on.
    if (state_->videoFrames.fetch_add(1) + 1 < AnalysisConstants::SILENT_VIDEO_FRAMES)
        return;
    std::lock_guard lock(state_->pendingMutex);
    state_->pending.dbLevel = TrackingRecordDefaults::SILENCE_DB;
    state_->pending.keywords.clear();
}

AudioAnalysisData AudioAnalysisManager::takeAnalysisData() {
    if (state_->level) {
        const float level = state_->level->withLock([](Audio::AudioAnalysisSubProcessor& s) { return s.getDbLevel(); });
        // This lock ends with the if block. Were it still held at the next lock, the same
        // std::mutex would be locked twice by one thread.
        std::lock_guard lock(state_->pendingMutex);
        state_->pending.dbLevel = level;
    }
    std::lock_guard lock(state_->pendingMutex);
    AudioAnalysisData data;
    data.dbLevel = state_->pending.dbLevel;
    data.keywords = std::move(state_->pending.keywords);
    // A moved-from vector has unspecified contents, so it is cleared to make sure no keyword is
    // handed out twice.
    state_->pending.keywords.clear();
    return data;
}

void AudioAnalysisManager::updateTrackingParameters(const TrackingParameters& parameters) {
    State& state = *state_;
    const auto& wanted = parameters.audioKeywordParameters;
    const bool same = wanted.modelPath == state.applied.modelPath && wanted.keywords == state.applied.keywords &&
                      sameThresholds(wanted.keywordFactors, state.applied.keywordFactors);
    // Unchanged parameters skip the restart only while detection is marked as started; after
    // stopKeywordDetection the same parameters start it again.
    if (same && detectionStarted_)
        return;
    state.applied = wanted;
    if (state.keywords)
        state.keywords->withLock([](Audio::AudioKeywordDetectorSubProcessor& s) { s.stopKeywordProcessor(); });
    // An empty model path asks for no detection: the previous run was stopped above and nothing
    // new begins.
    if (wanted.modelPath.empty())
        return;
    // Made for the first model and then reused by later restarts.
    if (!state.pool)
        state.pool = Threading::ThreadPool::createThreadPool(1, AnalysisConstants::POOL_NAME,
                                                             Threading::ThreadPriority::UserInitiated, {});
    // Naming a model is enough to create the detector, even if the mask did not ask for spoken
    // keywords.
    if (!state.keywords)
        state.keywords = state.create<Audio::AudioKeywordDetectorSubProcessor>(state_);
    const std::weak_ptr<State> weak = state_;
    const std::string path(wanted.modelPath.c_str());
    state.keywords->withLock([&](Audio::AudioKeywordDetectorSubProcessor& s) {
        s.setKeywordDetectorParameters(path, wanted.keywords, wanted.keywordFactors,
                                       static_cast<int>(wanted.keywords.size()), [weak](std::string keyword) {
                                           if (const auto locked = weak.lock()) {
                                               // Needed because takeAnalysisData may be moving the
                                               // list out on the frame thread at this moment.
                                               std::lock_guard lock(locked->pendingMutex);
                                               locked->pending.keywords.push_back(std::move(keyword));
                                           }
                                       });
    });
    detectionStarted_ = true;
    const auto pool = state.pool;
    state.keywords->withLock([&pool](Audio::AudioKeywordDetectorSubProcessor& s) {
        // Installed before the start call so that a runner is in place from the first task. It
        // holds its own share of the pool, which therefore lives as long as the runner does.
        s.setAsyncRunnerHelper([pool](std::function<void()> task) { return pool->runAsyncFuture(std::move(task)); });
        s.startKeywordProcessor();
    });
}

void AudioAnalysisManager::stopKeywordDetection() {
    if (state_->keywords)
        state_->keywords->withLock([](Audio::AudioKeywordDetectorSubProcessor& s) { s.keywordDetectorClear(); });
    detectionStarted_ = false;
}

void AudioAnalysisManager::clearAllResources() { state_->level.reset(); }
void AudioAnalysisManager::clearAllAnalyzers() { state_->level.reset(); }
// Answers for the level bit alone: a mask of 0x400000 gives false.
bool AudioAnalysisManager::usesAnalyzers() const {
    return (state_->mask & AudioAnalysisRequirements::AUDIO_LEVEL) != 0;
}
// Begins the silence count again, just as an audio frame callback would.
void AudioAnalysisManager::cleanFrameCounter() { state_->videoFrames.store(0); }

}  // namespace BV
