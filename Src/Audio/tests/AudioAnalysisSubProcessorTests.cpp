/*
 * Constant blocks are fed to the level analyzer and to the sub-processor that uses such levels, so
 * each expected decibel value can be worked out by hand. The first test builds an analyzer per
 * case, while the second keeps one sub-processor across a format change.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Src/Audio/AudioProcessor/AudioAnalysisSubProcessor.h"
#include "Src/Audio/AudioProcessor/RMSLevelAnalyzer.h"

namespace BV::Audio {
namespace {

AudioInfo channels(int count) {
    AudioInfo info;
    info.channelsCount = count;
    return info;
}

TEST(RMSLevelAnalyzerTest, LevelsOfTheFirstChannel) {
    struct Case {
        int channels;
        std::vector<float> block;
        float db;
    };
    // Samples are interleaved, so odd indices belong to the second channel. Its doubled values
    // must give the same level as the all-0.5 stereo case.
    std::vector<float> stereo(1024, 0.5f);
    for (std::size_t i = 1; i < stereo.size(); i += 2)
        stereo[i] = 1.0f;  // the second channel does not count
    // The same first-channel value reads 6.02 dB lower in stereo than in mono, a factor of 2.
    // Silence and an empty block both give the floor of -60.
    for (const Case& c : std::vector<Case>{{1, std::vector<float>(1024, 0.5f), -12.0412f},
                                           {2, std::vector<float>(1024, 0.5f), -18.0618f},
                                           {2, stereo, -18.0618f},
                                           {1, std::vector<float>(1024, 4.0f), -6.0206f},
                                           {1, std::vector<float>(1024, 0.0f), -60.0f},
                                           {1, {}, -60.0f}})
        EXPECT_NEAR(
            RMSLevelAnalyzer(channels(c.channels)).analyze(c.block.data(), static_cast<std::uint32_t>(c.block.size())),
            c.db, 1e-3f)
            << c.channels << " " << c.block.size();
}

TEST(AudioAnalysisSubProcessorTest, EachBlockSetsTheLevelThenCallsBack) {
    AudioAnalysisSubProcessor subProcessor;
    EXPECT_EQ(subProcessor.getDbLevel(), -60.0f);
    int frames = 0;
    subProcessor.setFrameCallback([&frames] { ++frames; });
    std::vector<float> block(1024, 0.5f);
    // No initAudio has run yet, and the block is measured as mono; after the two-channel format
    // below, the same block reads 6.02 dB lower.
    subProcessor.processAudio(block.data(), block.size());
    EXPECT_NEAR(subProcessor.getDbLevel(), -12.04f, 0.01f);
    subProcessor.initAudio(channels(2));
    subProcessor.processAudio(block.data(), block.size());
    EXPECT_NEAR(subProcessor.getDbLevel(), -18.06f, 0.01f);
    EXPECT_EQ(frames, 2);
}

}  // namespace
}  // namespace BV::Audio
