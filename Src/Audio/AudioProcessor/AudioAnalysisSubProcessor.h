#pragma once
// Measures every host block's level. Every call is made under the audio
// processor's mutex.

#include <cstddef>
#include <optional>

#include "Src/Common/Base/Callable.h"
#include "Src/Audio/AudioProcessor/IAudioSubProcessor.h"
#include "Src/Audio/AudioProcessor/RMSLevelAnalyzer.h"

namespace BV::Audio {

class AudioAnalysisSubProcessor final : public IAudioSubProcessor {
public:
    AudioAnalysisSubProcessor();

    void initAudio(const AudioInfo& info) override;
    // The block's level becomes the current one; then the frame callback runs.
    void processAudio(float* samples, std::size_t count) override;

    float getDbLevel() const { return level_; }
    void setFrameCallback(Common::Callable<void()> callback) { frameCallback_ = std::move(callback); }

private:
    std::optional<RMSLevelAnalyzer> analyzer_;
    AudioInfo info_;
    float level_ = RMSLevelAnalyzer::MinDB;
    Common::Callable<void()> frameCallback_;
};

}  // namespace BV::Audio
