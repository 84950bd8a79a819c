/*
 * Stores decoded chunks while active and hands them out as floats on request. Starting empties the
 * buffer before raising the flag, so a recording begins without leftover sound.
 */
#include "Src/Audio/StreamPlayer/ChainOutput.h"

#include <algorithm>

#include "Src/Common/Log.h"

namespace BV::Audio {

void ChainOutput::processAudio(AudioChunkPtr chunk) {
    if (active_)
        buffer_.push(std::move(chunk));
}

void ChainOutput::reset() {
    buffer_.clean();
    BV_LOG_DEBUG("ChainOutput::reset\n");
}

void ChainOutput::startAudioChainEvent() {
    reset();
    active_ = true;
}

void ChainOutput::getAudioBuffer(float* out, std::size_t n) {
    BV_LOG_DEBUG("[StreamPlayer] Process chain %zd \n", buffer_.sampleCount());
    while (n > 0) {
        const std::size_t slice = std::min(n, CHUNK_SAMPLES);
        const std::size_t got = buffer_.readBuffer(samples_, slice);
        if (got != slice && active_)
            BV_LOG_DEBUG("[StreamPlayer] Requested %zd samples, got only %zd samples\n", slice, got);
        // Converts the whole slice, however few samples were got: 16384 becomes about 0.5, and
        // -32768 lands just below -1.
        for (std::size_t i = 0; i < slice; ++i)
            out[i] = static_cast<float>(samples_[i]) / 32767.0f;
        out += slice;
        n -= slice;
    }
}

}  // namespace BV::Audio
