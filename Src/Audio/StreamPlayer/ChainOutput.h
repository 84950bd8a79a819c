#pragma once
// The decoder's consumer that buffers chunks for the lens's effect chain,
// only while a recording runs. Used on the player's pool only.

#include <cstdint>

#include "Src/Audio/StreamPlayer/AudioInterfaces.h"
#include "Src/Audio/StreamPlayer/SyncBuffer.h"

namespace BV::Audio {

class ChainOutput final : public IAudioOutput {
public:
    ChainOutput() : buffer_(CHUNK_SAMPLES) {}

    void processAudio(AudioChunkPtr chunk) override;
    void reset() override;
    void startAudioChainEvent();
    void stopAudioChainEvent() { active_ = false; }
    // n floats (any n, read in slices of a chunk); zeros where no sound is buffered.
    void getAudioBuffer(float* out, std::size_t n);
    bool isActive() const { return active_; }

private:
    SyncBuffer buffer_;
    std::int16_t samples_[CHUNK_SAMPLES] = {};
    bool active_ = false;
};

}  // namespace BV::Audio
