#include "Src/Audio/AudioProcessor/RMSLevelAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace BV {
namespace {
// Keeps the logarithm finite for silence.
constexpr float SILENCE_FLOOR = 1.5849e-13f;
}  // namespace

float RMSLevelAnalyzer::analyze(const float* samples, std::uint32_t count) const {
    if (count == 0)
        return MinDB;
    const auto channels = static_cast<std::uint32_t>(std::max(info_.channelsCount, 1));
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < count; i += channels)
        sum += samples[i] * samples[i];
    const float rms = std::sqrt(sum / static_cast<float>(count) / static_cast<float>(channels));
    return std::max(MinDB, 20.0f * std::log10(std::min(rms, 1.0f) * 0.5f + SILENCE_FLOOR));
}

}  // namespace BV
