/*
 * Writes sounds for the tests and reads them back through libsndfile. A file that cannot be opened
 * is reported as a non-fatal test failure, so the helper still returns and its caller goes on with
 * an empty path or vector.
 */
#include "platform/audiotoolbox/tests/support/SoundFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <vector>

namespace Platform::AudioToolbox::Testing {

std::string writeWav(const std::string& path, int channels, std::int64_t frames, int sampleRate,
                     const SampleAt& sample) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        ADD_FAILURE() << "cannot write " << path << ": " << sf_strerror(nullptr);
        return "";
    }
    std::vector<short> block;
    constexpr std::int64_t BLOCK_FRAMES = 4096;
    // Blocks bound the memory used for long sounds: 10000 frames go out as 4096, 4096 and 1808.
    for (std::int64_t start = 0; start < frames; start += BLOCK_FRAMES) {
        const std::int64_t count = std::min(BLOCK_FRAMES, frames - start);
        block.resize(static_cast<std::size_t>(count * channels));
        for (std::int64_t f = 0; f < count; ++f)
            for (int c = 0; c < channels; ++c)
                block[static_cast<std::size_t>(f * channels + c)] = sample(start + f, c);
        sf_writef_short(file, block.data(), count);
    }
    sf_close(file);
    return path;
}

std::vector<float> readWavFloats(const std::string& path, int* channels, int* sampleRate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    // libsndfile scales 16-bit samples to the range -1 to 1 when reading floats, so 8192 comes
    // back as 0.25.
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    if (channels)
        *channels = info.channels;
    if (sampleRate)
        *sampleRate = info.samplerate;
    return samples;
}

std::int16_t rampSample(std::int64_t frame, int channel) {
    // Frame 4321 of channel 1 gives 321 + 1000 = 1321. Values repeat every 1000 frames and fit 16
    // bits up to channel 31 (at most 31999).
    return static_cast<std::int16_t>(frame % 1000 + 1000 * channel);
}

}  // namespace Platform::AudioToolbox::Testing
