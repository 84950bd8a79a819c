#pragma once

#include <cstdint>

#include "Src/Common/AudioInfo.h"

namespace BV {

// The level in dB of a block's first channel, never below MinDB.
class RMSLevelAnalyzer {
public:
    static constexpr float MinDB = -60.0f;

    explicit RMSLevelAnalyzer(const AudioInfo& info) : info_(info) {}
    float analyze(const float* samples, std::uint32_t count) const;

private:
    AudioInfo info_;
};

}  // namespace BV
