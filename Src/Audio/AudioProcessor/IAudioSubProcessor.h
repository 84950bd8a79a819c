#pragma once
// A sub-processor sees every host block in place, on the host's audio thread.

#include <cstddef>

#include "Src/Common/AudioInfo.h"

namespace BV::Audio {

class IAudioSubProcessor {
public:
    virtual ~IAudioSubProcessor() = default;
    // The stream changed, or the sub-processor was just registered.
    virtual void initAudio(const AudioInfo& info) = 0;
    virtual void processAudio(float* samples, std::size_t count) = 0;
};

}  // namespace BV::Audio
