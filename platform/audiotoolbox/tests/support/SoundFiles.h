#pragma once
// Test sounds written with libsndfile: 16-bit PCM WAV files whose samples a
// function of (frame, channel) gives.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform::AudioToolbox::Testing {

using SampleAt = std::function<std::int16_t(std::int64_t frame, int channel)>;

// The path, or "" (with a test failure) when the file could not be written.
std::string writeWav(const std::string& path, int channels, std::int64_t frames, int sampleRate,
                     const SampleAt& sample);

// Every sample of the file as floats (interleaved), empty (with a test failure) when it cannot be read.
std::vector<float> readWavFloats(const std::string& path, int* channels = nullptr, int* sampleRate = nullptr);

// Frame f of channel c holds (f % 1000) + 1000 * c: every frame tells where it came from.
std::int16_t rampSample(std::int64_t frame, int channel);

}  // namespace Platform::AudioToolbox::Testing
