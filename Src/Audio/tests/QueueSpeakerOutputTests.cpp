#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Src/Audio/SpeakerOutput/QueueSpeakerOutput.h"
#include "Src/Audio/StreamPlayer/StreamPlayer.h"
#include "platform/audioqueue/AudioOutput.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "testing/base/TempFolder.h"

namespace BV::Audio {
namespace {

namespace Queue = Platform::AudioQueue;

class QueueSpeakerOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Queue::OutputQueue::setSinkMakerForTesting([this] { return Queue::makeRecordingSink(recording); });
    }
    void TearDown() override { Queue::OutputQueue::setSinkMakerForTesting(nullptr); }
    std::shared_ptr<Queue::Recording> recording = std::make_shared<Queue::Recording>();
    QuorTesting::TempFolder folder;
};

TEST_F(QueueSpeakerOutputTest, PlaysThePlayersSoundInTheOutputFormat) {
    const auto path = Platform::AudioToolbox::Testing::writeWav(folder.file("a.wav"), 1, 44100, 44100,
                                                                [](std::int64_t, int) { return 16384; });
    auto factory = std::make_shared<QueueSpeakerOutputFactory>();
    StreamPlayer player(factory);
    player.open(path);
    player.setVolume(0.5f);
    player.play(1);
    ASSERT_TRUE(recording->waitForFrames(24000, std::chrono::seconds(30)));
    const auto samples = recording->samples(12000, 24000);
    float loudest = 0;
    for (float v : samples)
        loudest = std::max(loudest, v);
    // Mono becomes both channels at the output rate, at half volume.
    EXPECT_NEAR(loudest, 0.5f * 16384 / 32767, 0.02f);
    EXPECT_NEAR(samples[0], samples[1], 1e-4);
    player.stop();
}

// Chunks given while paused are kept; once resumed they play out, every frame once. The
// output frames a chunk makes follow the rate set last: 4096 samples at 44.1 kHz make about
// 4458 frames at the output's 48 kHz, at 24 kHz twice 4096.
TEST_F(QueueSpeakerOutputTest, FramesPerChunkFollowTheSampleRateSetLast) {
    QueueSpeakerOutputFactory factory;
    auto output = factory.createSpeakerOutput(nullptr);
    output->play(1);
    auto playedFrames = [&](int rate) {
        output->pause();
        output->setSampleRate(rate);
        constexpr int CHUNKS = 3;
        for (int i = 0; i < CHUNKS; ++i) {
            AudioChunkPtr chunk(new std::int16_t[CHUNK_SAMPLES]);
            std::fill(chunk.get(), chunk.get() + CHUNK_SAMPLES, std::int16_t{8000});
            output->processAudio(chunk);
        }
        const std::uint64_t start = recording->frameCount();
        const auto expected = static_cast<std::uint64_t>(CHUNKS * CHUNK_SAMPLES * 48000.0 / rate);
        // The factory tells how much its outputs hold unplayed.
        EXPECT_NEAR(static_cast<double>(factory.queuedFrames()), static_cast<double>(expected), 40.0 * CHUNKS);
        output->resume();
        EXPECT_TRUE(recording->waitForFrames(start + expected + 9600, std::chrono::seconds(30)));
        const auto samples = recording->samples(start, start + expected + 9600);
        std::uint64_t sounding = 0;
        for (std::size_t i = 0; i < samples.size(); i += 2)
            sounding += std::fabs(samples[i]) > 0.05f ? 1 : 0;
        return static_cast<double>(sounding) / CHUNKS;
    };
    EXPECT_NEAR(playedFrames(44100), CHUNK_SAMPLES * 48000.0 / 44100, 40);
    EXPECT_NEAR(playedFrames(24000), CHUNK_SAMPLES * 2.0, 40);
    EXPECT_NEAR(playedFrames(48000), CHUNK_SAMPLES * 1.0, 40);
    // Each frame given is played once, in order: the recording less its silence holds as many
    // frames as the factory counts given.
    const auto all = recording->samples(0, recording->frameCount());
    std::uint64_t sounding = 0;
    for (std::size_t i = 0; i < all.size(); i += 2)
        sounding += all[i] != 0.0f || all[i + 1] != 0.0f ? 1 : 0;
    EXPECT_EQ(sounding, factory.givenFrames());
    output->stop();
    EXPECT_EQ(factory.queuedFrames(), 0u);
}

}  // namespace
}  // namespace BV::Audio
