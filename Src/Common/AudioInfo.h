#pragma once
// A sound stream's format: interleaved channels, samples per block the host
// announces (carried for callers), and the sample rate (discretization).

#include <cstdint>

namespace BV {

struct AudioInfo {
    std::int32_t channelsCount = 1;
    std::int32_t chunkSize = 4096;
    std::int32_t discretization = 44100;  // Hz
};

}  // namespace BV
