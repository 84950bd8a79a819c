#pragma once
// The per-frame audio analysis: the level of the host's audio and the keywords
// spoken since the previous frame. Registers its sub-processors on the audio
// processor when the lens's requirements ask for them and starts keyword
// detection when the lens names a model. Frame-thread calls only; the
// sub-processors' callbacks come from the audio and keyword threads.

#include <cstdint>
#include <memory>

#include "Src/Tracking/TrackingRecords.h"

namespace BV {

struct TrackingParameters;
namespace Audio {
class AudioProcessor;
}

namespace AudioAnalysisRequirements {
constexpr std::uint32_t AUDIO_LEVEL = 0x80;
constexpr std::uint32_t SPOKEN_KEYWORDS = 0x400000;
}  // namespace AudioAnalysisRequirements

class AudioAnalysisManager {
public:
    AudioAnalysisManager();
    ~AudioAnalysisManager();
    AudioAnalysisManager(const AudioAnalysisManager&) = delete;
    AudioAnalysisManager& operator=(const AudioAnalysisManager&) = delete;

    // Throws BV::Exception "[AudioAnalysisManager] Can not get processor delegate".
    void setAudioProcessorDelegate(const std::weak_ptr<Audio::AudioProcessor>& processor);
    // Throws BV::Exception "[AudioAnalysisManager] Can not create sub-processor"
    // when a sub-processor is needed and the processor is gone.
    void setUseAnalyzers(std::uint32_t mask);
    void videoFrameAppeared();
    AudioAnalysisData takeAnalysisData();
    void updateTrackingParameters(const TrackingParameters& parameters);
    void stopKeywordDetection();
    void clearAllResources();
    void clearAllAnalyzers();
    bool usesAnalyzers() const;
    void cleanFrameCounter();

private:
    struct State;
    std::shared_ptr<State> state_;
    bool detectionStarted_ = false;
};

}  // namespace BV
