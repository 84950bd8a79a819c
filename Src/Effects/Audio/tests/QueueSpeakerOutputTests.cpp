/*
 * Plays a generated sound file through StreamPlayer and the queue output into a recording sink,
 * then checks the level and the channels of what was recorded. The fixture installs the sink
 * before the test makes its factory and player.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Src/Effects/Audio/SpeakerOutput/QueueSpeakerOutput.h"
#include "Src/Effects/Audio/StreamPlayer/StreamPlayer.h"
#include "platform/audioqueue/AudioOutput.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "testing/base/TempFolder.h"

namespace BV::Audio {
namespace {

namespace Queue = Platform::AudioQueue;

class QueueSpeakerOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The maker is set through a static call and captures this fixture, so TearDown has to
        // clear it before the fixture is gone.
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
    // Recording goes on while the test waits, for at most 30 seconds. A failed wait ends the test
    // here, before it indexes samples that may not exist.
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

}  // namespace
}  // namespace BV::Audio
