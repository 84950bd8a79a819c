/*
 * Measures the level of each block with an analyzer built on first use from the current stream
 * description. A changed description discards the analyzer, and the next block creates its
 * successor; the last level stays readable meanwhile.
 */
#include "Src/Audio/AudioProcessor/AudioAnalysisSubProcessor.h"

#include <algorithm>
#include <cstdint>

namespace BV::Audio {
namespace {
// These describe the stream until initAudio brings another description.
constexpr int INITIAL_CHANNELS = 1;
constexpr int INITIAL_BUFFER = 4096;
constexpr int INITIAL_RATE = 44100;
}  // namespace

AudioAnalysisSubProcessor::AudioAnalysisSubProcessor() {
    info_.channelsCount = INITIAL_CHANNELS;
    info_.chunkSize = INITIAL_BUFFER;
    info_.discretization = INITIAL_RATE;
}

void AudioAnalysisSubProcessor::initAudio(const AudioInfo& info) {
    if (info.channelsCount == info_.channelsCount && info.chunkSize == info_.chunkSize &&
        info.discretization == info_.discretization)
        return;
    info_ = info;
    analyzer_.reset();
}

void AudioAnalysisSubProcessor::processAudio(float* samples, std::size_t count) {
    if (!analyzer_)
        analyzer_.emplace(info_);
    // The count is capped, not wrapped, when it exceeds 32 bits.
    level_ = analyzer_->analyze(samples, static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)));
    if (frameCallback_)
        frameCallback_();
}

}  // namespace BV::Audio
