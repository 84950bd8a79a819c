// The sound reader over in-memory files: sounds of a sample rate no recording has are
// refused with an error rather than resampled; streams that change their format read whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/avfoundation/Asset.h"
#include "platform/avfoundation/AudioTrackReader.h"
#include "platform/avfoundation/FileTypes.h"
#include "platform/avfoundation/tests/support/ClipWriter.h"

namespace Platform::AV {
namespace {

// A WAV tone whose header claims `rate` samples per second (the data stays as written).
std::string toneClaiming(std::uint32_t rate) {
    std::string bytes = Testing::wavTone(440, 0.05);
    for (int i = 0; i < 4; ++i) {
        bytes[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);         // sample rate
        bytes[28 + i] = static_cast<char>(((rate * 2u) >> (8 * i)) & 0xFF);  // byte rate
    }
    return bytes;
}

// The frames read and the reader's error.
std::pair<std::size_t, std::string> readAll(const std::string& file) {
    auto bytes = std::make_shared<std::string>(file);
    auto asset = Asset::withData(bytes, reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    std::string error;
    auto reader = AudioTrackReader::create(asset, error);
    if (!reader)
        return {0, error};
    std::vector<float> out;
    double start = 0;
    std::size_t total = 0;
    while (std::size_t frames = reader->read(out, start))
        total += frames;
    return {total, reader->error()};
}

}  // namespace

TEST(SoundReader, RatesNoRecordingHasAreRefusedBeforeResampling) {
    struct Case {
        std::uint32_t rate;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{{745959277u, "Cannot resample the sound at 745959277 Hz"},
                                           {768001u, "Cannot resample the sound at 768001 Hz"}}) {
        const auto [frames, error] = readAll(toneClaiming(c.rate));
        EXPECT_EQ(frames, 0u) << c.rate;
        EXPECT_EQ(error, c.error) << c.rate;
    }
    for (std::uint32_t rate : {8000u, 44100u, 768000u}) {
        const auto [frames, error] = readAll(toneClaiming(rate));
        EXPECT_GT(frames, 0u) << rate << ": " << error;
    }
}

// MPEG audio frames each carry their rate and channels: a stream may change them between
// frames. Stereo at 44.1 kHz then mono at 22.05 kHz reads whole, every part at its own rate.
TEST(SoundReader, AStreamChangingItsRateAndChannelsReadsEveryPartAtItsOwnRate) {
    constexpr int FRAMES = 12;  // of 1152 samples each
    constexpr double OUT_RATE = 48000;
    const std::string file =
        Testing::mpegAudioTone(440, FRAMES, 2, 44100) + Testing::mpegAudioTone(440, FRAMES, 1, 22050);
    auto bytes = std::make_shared<std::string>(file);
    auto asset = Asset::withData(bytes, reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(),
                                 FileType::MPEG_LAYER_3);
    std::string error;
    auto reader = AudioTrackReader::create(asset, error);
    ASSERT_TRUE(reader) << error;
    std::vector<float> out;
    double start = 0;
    std::size_t total = 0;
    while (std::size_t frames = reader->read(out, start))
        total += frames;
    EXPECT_EQ(reader->error(), "");
    const double expected = FRAMES * 1152 * (OUT_RATE / 44100 + OUT_RATE / 22050);
    EXPECT_NEAR(static_cast<double>(total), expected, 0.05 * expected);
    // The mono part at the end is heard.
    ASSERT_GE(out.size(), 2u);
    EXPECT_GT(Testing::rms(std::vector<float>(out.end() - 2000, out.end())), 0.05);
}

}  // namespace Platform::AV
