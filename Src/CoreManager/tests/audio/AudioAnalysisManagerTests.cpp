/*
 * Feeds synthetic sample blocks to an audio processor and checks the level and keywords that the
 * analysis manager attached to it hands back. The fixture connects the two before a test requests
 * analyzers, because that request needs a live processor. Video frames are signalled by hand: they
 * leave a measured level alone but make pending keywords expire when no audio comes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/AudioAnalysisManager.h"
#include "Src/Audio/AudioProcessor/AudioProcessor.h"
#include "Src/Audio/tests/KeywordModels.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"

namespace BV {
namespace {

using AudioAnalysisRequirements::AUDIO_LEVEL;
using AudioAnalysisRequirements::SPOKEN_KEYWORDS;

// Only the engine's Exception is turned into text; any other exception type passes through and
// fails the test.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no error";
}

class AudioAnalysisManagerTest : public ::testing::Test {
protected:
    AudioAnalysisManagerTest() {
        AudioInfo info;
        // The keyword test's tone is computed for this same rate, so the two must change together.
        info.discretization = 8000;
        processor_->initAudio(info);
        manager_.setAudioProcessorDelegate(processor_);
    }
    void play(std::vector<float> block) { processor_->processAudio(block.data(), block.size()); }

    // Declared before the manager, so it is destroyed after it.
    std::shared_ptr<Audio::AudioProcessor> processor_ = std::make_shared<Audio::AudioProcessor>();
    AudioAnalysisManager manager_;
    QuorTesting::TempFolder folder_;
};

TEST_F(AudioAnalysisManagerTest, LevelFollowsTheBlocksAndOneSubProcessorServesARepeatedMask) {
    EXPECT_EQ(manager_.takeAnalysisData().dbLevel, -60.0f);
    manager_.setUseAnalyzers(AUDIO_LEVEL);
    manager_.setUseAnalyzers(AUDIO_LEVEL);
    EXPECT_TRUE(manager_.usesAnalyzers());
    play(std::vector<float>(1024, 0.5f));
    // -12.04 is 20·log10(0.25), where 0.25 is the square of the 0.5 samples; 20·log10(0.5) would
    // be -6.02.
    EXPECT_NEAR(manager_.takeAnalysisData().dbLevel, -12.04f, 0.01f);
    // Without blocks the measured level stays.
    for (int i = 0; i < 4; ++i)
        manager_.videoFrameAppeared();
    EXPECT_NEAR(manager_.takeAnalysisData().dbLevel, -12.04f, 0.01f);
    manager_.setUseAnalyzers(0);
    play(std::vector<float>(1024, 0.0f));
    manager_.videoFrameAppeared();
    EXPECT_EQ(manager_.takeAnalysisData().dbLevel, -60.0f);
}

TEST_F(AudioAnalysisManagerTest, MissingProcessorErrors) {
    AudioAnalysisManager manager;
    EXPECT_EQ(messageOf([&] { manager.setAudioProcessorDelegate({}); }),
              "[AudioAnalysisManager] Can not get processor delegate");
    {
        // This processor dies with the block, as the manager does not keep it alive, so the next
        // request finds none.
        auto processor = std::make_shared<Audio::AudioProcessor>();
        manager.setAudioProcessorDelegate(processor);
    }
    EXPECT_EQ(messageOf([&] { manager.setUseAnalyzers(AUDIO_LEVEL); }),
              "[AudioAnalysisManager] Can not create sub-processor");
    // Repeating the same mask is expected to return quietly although the processor is still gone.
    EXPECT_EQ(messageOf([&] { manager.setUseAnalyzers(AUDIO_LEVEL); }), "no error");
}

TEST_F(AudioAnalysisManagerTest, SpokenKeywordsArriveOnceInOrderAndVanishWithoutAudio) {
    manager_.setUseAnalyzers(SPOKEN_KEYWORDS);
    TrackingParameters parameters;
    parameters.audioKeywordParameters.modelPath = folder_.write("model.x.3", KeywordModels::energyDetectorText(2));
    parameters.audioKeywordParameters.keywords = {"first", "second"};
    parameters.audioKeywordParameters.keywordFactors = {0.5f, 0.5f};
    manager_.updateTrackingParameters(parameters);
    manager_.updateTrackingParameters(parameters);  // unchanged: nothing restarts
    // 1.1 seconds at 8000 Hz, played as 11 blocks of 800; a length that is no multiple of 800
    // would read past the end.
    std::vector<float> tone(8800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 8000.0));
    for (std::size_t at = 0; at < tone.size(); at += 800)
        play(std::vector<float>(tone.begin() + static_cast<long>(at), tone.begin() + static_cast<long>(at + 800)));
    std::vector<std::string> heard;
    // Keywords may arrive over several polls, so they are accumulated. Cleaning the counter keeps
    // the polling itself from adding up to the frames that drop pending keywords.
    ASSERT_TRUE(QuorTesting::eventually([&] {
        manager_.videoFrameAppeared();
        manager_.cleanFrameCounter();
        const auto data = manager_.takeAnalysisData();
        heard.insert(heard.end(), data.keywords.begin(), data.keywords.end());
        return heard.size() >= 2;
    }));
    EXPECT_EQ(heard[0], "first");
    EXPECT_EQ(heard[1], "second");
    // The tone may be detected more than once, but the keywords must come in whole pairs.
    EXPECT_EQ(heard.size() % 2, 0u);
    manager_.stopKeywordDetection();
    // Three video frames without audio: the pending keywords are dropped.
    for (int i = 0; i < 3; ++i)
        manager_.videoFrameAppeared();
    EXPECT_TRUE(manager_.takeAnalysisData().keywords.empty());
}

}  // namespace
}  // namespace BV
