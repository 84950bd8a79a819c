/*
 * An AudioProcessor owns the format and passes blocks to the chain sub-processor, which the tests
 * reach through its wrapper's lock. The sub-processor in turn joins an effect chain with stream
 * players whose sound becomes the chain's reference signal. The tests follow the settings through
 * a format change, the players' mix into the output, and the numbering of players.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Audio/AudioProcessor/AudioChainSubProcessor.h"
#include "Src/Audio/AudioProcessor/AudioProcessor.h"
#include "Src/Audio/tests/RecordingOutputs.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace BV::Audio {
namespace {

using Platform::AudioToolbox::Testing::writeWav;

int key(const char* name) { return AudioChain::AudioChainMain::strToIntKeyMap().at(name); }

class AudioChainSubProcessorTest : public ::testing::Test {
protected:
    AudioProcessor processor;
    std::shared_ptr<AudioSubProcessorWrapper<AudioChainSubProcessor>> chain =
        processor.createSubProcessor<AudioChainSubProcessor>();
    std::shared_ptr<Testing::RecordingSpeakerFactory> factory = std::make_shared<Testing::RecordingSpeakerFactory>();
    QuorTesting::TempFolder folder;

    // One second of mono sound at 44.1 kHz with one value throughout, so a mix can be checked
    // without knowing which part of the file has been reached.
    std::string constantFile(const char* name, std::int16_t value) {
        return writeWav(folder.file(name), 1, 44100, 44100, [value](std::int64_t, int) { return value; });
    }
};

TEST_F(AudioChainSubProcessorTest, RunsHostBlocksThroughTheChainInSlices) {
    std::vector<float> block(10000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.5f;
    // At default settings the chain must return the input bit for bit, first without a player and
    // then through the slices.
    const auto input = block;
    chain->withLock([&](AudioChainSubProcessor& s) {
        s.processAudio(block.data(), block.size());
        EXPECT_EQ(block, input);
        // With a player the mix buffers are used: a block beyond their size goes in slices.
        s.createStreamPlayer(factory, constantFile("a.wav", 1000));
        s.processAudio(block.data(), block.size());
        EXPECT_EQ(block, input);
        s.setParameter(key("AC_OUT_GAIN"), -6.0206f);
        EXPECT_NEAR(s.getParameter(key("AC_OUT_GAIN")), -6.0206f, 1e-6);
        EXPECT_EQ(s.getParameter(0x0600B3), 0.0f);  // nobody's id
    });
}

TEST_F(AudioChainSubProcessorTest, KeepsItsParametersWhenTheHostsFormatChanges) {
    // The phase vocoder's threshold scales with the frame size in force when it is set, so
    // the settings must come back in the order they were made.
    const std::vector<std::pair<const char*, float>> settings{{"AC_OUT_GAIN", 6.0206f},
                                                              {"PHASE_VOCODER_ACTIVE", 1},
                                                              {"PHASE_VOCODER_FRAME_SIZE", 256},
                                                              {"PHASE_VOCODER_DENOISE_ACTIVE", 1},
                                                              {"PHASE_VOCODER_NOISE_THRESHOLD", 0}};
    chain->withLock([&](AudioChainSubProcessor& s) {
        for (const auto& [name, value] : settings)
            s.setParameter(key(name), value);
    });
    processor.initAudio({2, 4096, 48000});
    // The yardstick is a chain that starts in the new format and gets the settings in the same
    // order. Exact equality of the outputs then shows that the change of format replayed them all,
    // and left no state of the old format behind.
    AudioChain::AudioChainMain fresh;
    fresh.init(2, 48000);
    for (const auto& [name, value] : settings)
        fresh.setParameter(key(name), value);

    std::vector<float> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = 0.25f * std::sin(static_cast<float>(i) * 0.05f);
    auto expected = block;
    fresh.process(expected.data(), expected.data(), static_cast<int>(expected.size()));
    processor.processAudio(block.data(), block.size());
    EXPECT_EQ(block, expected);

    // Clearing must also forget the settings kept for replay. If they came back with the next
    // initAudio, the output gain of 6.0206 dB would double the block, and the comparison below
    // would fail.
    chain->withLock([](AudioChainSubProcessor& s) { s.clear(); });
    processor.initAudio({1, 4096, 44100});
    const auto cleared = block;
    processor.processAudio(block.data(), block.size());
    EXPECT_EQ(block, cleared);
}

TEST_F(AudioChainSubProcessorTest, MixesItsPlayersAtTheirAverageAsTheReference) {
    chain->withLock([&](AudioChainSubProcessor& s) {
        EXPECT_EQ(s.createStreamPlayer(factory, constantFile("a.wav", 8000)), 0);
        EXPECT_EQ(s.createStreamPlayer(factory, constantFile("b.wav", 16000)), 1);
        // The reference has to be switched on and mixed at 100 percent for the players to replace
        // the input, and the recording must be running because players give zeros outside one.
        s.setParameter(key("AC_REF_ACTIVE"), 1);
        s.setParameter(key("AC_REF_MIX"), 100);
        s.onRecordingStarted();
        s.streamPlayerPlay(0, 1);
        s.streamPlayerPlay(1, 1);
    });
    // The decoder's weight of 32767 over 32768 turns 8000 into 7999 and 16000 into 15999. Their
    // average, 11999, divided by 32767 is about 0.3662.
    const float expected = ((8000 * 32767 >> 15) + (16000 * 32767 >> 15)) / 2.0f / 32767.0f;
    std::vector<float> block(100);
    // Decoding runs on the players' own pools, so early blocks may still hold silence. The lock is
    // taken afresh for each attempt, and reusing the block is harmless since a full reference mix
    // replaces its content.
    EXPECT_TRUE(QuorTesting::eventually([&] {
        chain->withLock([&](AudioChainSubProcessor& s) { s.processAudio(block.data(), block.size()); });
        return std::fabs(block[50] - expected) < 1e-4f;
    })) << block[50];
}

TEST_F(AudioChainSubProcessorTest, PlayerIdsAreNeverReused) {
    chain->withLock([&](AudioChainSubProcessor& s) {
        const auto path = constantFile("a.wav", 1000);
        // An expired factory makes construction throw, and the failed attempt uses up no id: the
        // next player still gets 0.
        EXPECT_THROW(s.createStreamPlayer(std::weak_ptr<ISpeakerOutputFactory>(), path), NotImplementedException);
        EXPECT_EQ(s.createStreamPlayer(factory, path), 0);
        s.resetStreamPlayer(0);
        // After the reset, id 0 is unknown to play, while resetting it again is accepted. The next
        // player gets 1, so an old id held by a caller can't come to mean another player.
        EXPECT_THROW(s.streamPlayerPlay(0, 1), std::out_of_range);
        EXPECT_NO_THROW(s.resetStreamPlayer(0));
        EXPECT_EQ(s.createStreamPlayer(factory, path), 1);
        EXPECT_FALSE(s.streamPlayerIsPaused(1));
    });
}

}  // namespace
}  // namespace BV::Audio
