#pragma once
// The host's audio stream: interleaved channels, samples per announced block, rate.

#include <cstdint>

namespace BV {

struct AudioInfo {
    std::int32_t channelsCount = 1;
    std::int32_t chunkSize = 4096;
    std::int32_t discretization = 44100;  // sample rate, Hz
};

}  // namespace BV
