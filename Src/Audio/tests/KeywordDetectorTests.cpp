#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Src/Audio/KeywordDetector/AudioFeatureExtractor.h"
#include "Src/Audio/KeywordDetector/DnnFeatureProcessor.h"
#include "Src/Audio/KeywordDetector/LiveAudioKeywordDetector.h"
#include "Src/Audio/tests/KeywordModels.h"
#include "testing/base/TempFolder.h"

namespace {

std::vector<float> loudTone(int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 8000.0));
    return samples;
}

// Frames of a constant feature row, feature-major as the extractor gives them.
struct Frames {
    explicit Frames(int count, float value = 1.0f)
        : data(13, std::vector<float>(static_cast<std::size_t>(count), value)) {
        for (const auto& feature : data)
            pointers.push_back(feature.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<const float*> pointers;
};

TNet::Matrix<float> column(const std::vector<float>& values) {
    TNet::Matrix<float> posteriors(values.size(), 2);
    for (std::size_t r = 0; r < values.size(); ++r)
        posteriors(r, 1) = values[r];
    return posteriors;
}

TEST(KeywordScoreTest, TwoMovingAveragesThenTheMaximumFromZero) {
    std::vector<float> spike(100, 0.0f);
    spike[50] = 576.0f;
    EXPECT_EQ(DnnFeatureProcessor::evaluate(column(spike), 1, 24, 24), (std::vector<float>{24.0f}));
    // Near the end only three of the 24 first averages reach the second.
    std::vector<float> late(100, 0.0f);
    late[95] = 576.0f;
    EXPECT_EQ(DnnFeatureProcessor::evaluate(column(late), 1, 24, 24), (std::vector<float>{3.0f}));
    std::vector<float> negative(100, -1.0f);
    negative[10] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(DnnFeatureProcessor::evaluate(column(negative), 1, 24, 24), (std::vector<float>{0.0f}));
    EXPECT_EQ(DnnFeatureProcessor::evaluate(column(std::vector<float>(40, 1.0f)), 1, 24, 24),
              (std::vector<float>{0.0f}));
}

class KeywordDetectorTest : public ::testing::Test {
protected:
    std::string model(int keywords) { return folder_.write("model.x.3", KeywordModels::energyDetectorText(keywords)); }
    QuorTesting::TempFolder folder_;
};

TEST_F(KeywordDetectorTest, TheNetworkRunsOverEveryQueuedFrameFromTheHundredth) {
    DnnFeatureProcessor processor(13, 798, model(1), 100);
    EXPECT_EQ(processor.network().leftContext, 15);
    EXPECT_TRUE(processor.copyFeatureVectorsToQueueAndProcessMultiple(Frames(99).pointers.data(), 99).empty());
    EXPECT_EQ(processor.queuedFrames(), 99);
    EXPECT_EQ(processor.copyFeatureVectorsToQueueAndProcessMultiple(Frames(51).pointers.data(), 51).size(), 1u);
    EXPECT_EQ(processor.network().components.front()->GetOutput().Rows(), 150u);
    EXPECT_EQ(processor.queuedFrames(), 100);
    try {
        processor.copyFeatureVectorsToQueueAndProcessMultiple(Frames(799).pointers.data(), 799);
        ADD_FAILURE() << "no error";
    } catch (const char* error) {
        EXPECT_STREQ(error, "expected timeWindowSize is lower than one provided");
    }
    // Blocks that fit one by one but not with the queue drop the oldest frames.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(processor.copyFeatureVectorsToQueueAndProcessMultiple(Frames(600).pointers.data(), 600).size(), 1u);
}

TEST_F(KeywordDetectorTest, ModelsWithoutKeywordColumnsOrComponentsGiveNoScores) {
    DnnFeatureProcessor oneColumn(
        13, 798, folder_.write("one", "<BiasedLinearity> 1 13 m 1 13 0 0 0 0 0 0 0 0 0 0 0 0 1 v 1 0"), 100);
    EXPECT_TRUE(oneColumn.copyFeatureVectorsToQueueAndProcessMultiple(Frames(120).pointers.data(), 120).empty());
    DnnFeatureProcessor missing(13, 798, folder_.file("missing"), 100);
    EXPECT_TRUE(missing.copyFeatureVectorsToQueueAndProcessMultiple(Frames(120).pointers.data(), 120).empty());
    EXPECT_THROW(DnnFeatureProcessor(13, 798, folder_.write("wide", "<sigmoid> 4 4"), 100), std::runtime_error);
}

// Runs the detector's task on the test thread; the sleeper is the test's hook
// between passes.
struct DrivenDetector {
    DrivenDetector(const std::string& path, std::vector<std::string> keywords, std::vector<float> thresholds) {
        const int count = static_cast<int>(keywords.size());
        detector = std::make_shared<LiveAudioKeywordDetector>(
            path, 8000, std::move(keywords), std::move(thresholds), count,
            [this](std::string keyword) { heard.push_back(std::to_string(sleeps) + ":" + keyword); });
        detector->asyncRunner = [this](LiveAudioKeywordDetector::Task task) {
            tasks.push_back(std::move(task));
            std::promise<void> done;
            done.set_value();
            return done.get_future();
        };
        detector->sleeper = [this](std::chrono::milliseconds period) {
            EXPECT_EQ(period.count(), 250);
            ++sleeps;
            if (onSleep)
                onSleep(sleeps);
            if (sleeps > 20)
                detector->stopKeywordProcessor();
        };
    }
    void push(const std::vector<float>& samples) {
        ASSERT_TRUE(detector->copyAudioInputToInternalBuffer(samples.data(), static_cast<int>(samples.size())));
    }

    std::shared_ptr<LiveAudioKeywordDetector> detector;
    std::vector<LiveAudioKeywordDetector::Task> tasks;
    std::vector<std::string> heard;
    std::function<void(int)> onSleep;
    int sleeps = 0;
};

TEST_F(KeywordDetectorTest, KeywordsFireStrictlyAboveTheirThresholdsOnEveryPass) {
    const std::string path = model(3);
    // The score the detector will see: the same frames through the same stages.
    const std::vector<float> tone = loudTone(8120);
    MfccFeatureExtractor extractor(25, 10, 8000, 13, 4000, 4000, 0, false);
    ASSERT_TRUE(extractor.addInputTimeSeries(tone.data(), 8120));
    const auto block = extractor.getAudioFeatures();
    ASSERT_EQ(block->frameCount, 100);
    std::vector<const float*> features;
    for (const auto& feature : block->data)
        features.push_back(feature.data());
    const float score =
        DnnFeatureProcessor(13, 798, path, 100).copyFeatureVectorsToQueueAndProcessMultiple(features.data(), 100)[0];
    ASSERT_GT(score, 0.9f);

    DrivenDetector driven(path, {"equal", "below", "negative"}, {score, std::nextafter(score, 0.0f), -1.0f});
    driven.push(tone);
    driven.onSleep = [&](int sleeps) {
        if (sleeps == 2 || sleeps == 3)
            driven.push(std::vector<float>(800, 0.0f));  // silence: ten more frames each
        if (sleeps == 4)
            driven.detector->stopKeywordProcessor();
    };
    driven.detector->startKeywordProcessor();
    ASSERT_EQ(driven.tasks.size(), 1u);
    driven.tasks[0]();
    EXPECT_EQ(driven.heard,
              (std::vector<std::string>{"1:below", "1:negative", "2:below", "2:negative", "3:below", "3:negative"}));
}

TEST_F(KeywordDetectorTest, NoPassRunsTheNetworkBelowAHundredFrames) {
    DrivenDetector driven(model(1), {"any"}, {-1.0f});
    driven.push(loudTone(8119));  // 99 frames
    driven.onSleep = [&](int sleeps) {
        if (sleeps == 3)
            driven.detector->stopKeywordProcessor();
    };
    driven.detector->startKeywordProcessor();
    driven.tasks.at(0)();
    EXPECT_TRUE(driven.heard.empty());
}

TEST_F(KeywordDetectorTest, AStartRightAfterAStopLeavesOneLoop) {
    DrivenDetector driven(model(1), {"any"}, {-1.0f});
    driven.detector->startKeywordProcessor();
    driven.detector->startKeywordProcessor();  // already running: no second task
    driven.detector->stopKeywordProcessor();
    driven.detector->startKeywordProcessor();
    ASSERT_EQ(driven.tasks.size(), 2u);
    driven.tasks[0]();
    EXPECT_EQ(driven.sleeps, 1);  // the old loop ends at its first check
    driven.onSleep = [&](int sleeps) {
        if (sleeps == 4)
            driven.detector->stopKeywordProcessor();
    };
    driven.tasks[1]();
    EXPECT_EQ(driven.sleeps, 4);
    // A task whose detector is gone does nothing.
    auto task = driven.tasks[1];
    driven.detector.reset();
    task();
    EXPECT_EQ(driven.sleeps, 4);
}

TEST_F(KeywordDetectorTest, ConstructionRefusesAnEmptyCallbackAndAMisfitModel) {
    EXPECT_THROW(LiveAudioKeywordDetector(model(1), 8000, {"a"}, {0.5f}, 1, nullptr), std::invalid_argument);
    EXPECT_THROW(LiveAudioKeywordDetector(folder_.write("bad", "<bias> 2 2 v 3 1 2"), 8000, {"a"}, {0.5f}, 1,
                                          [](std::string) {}),
                 std::runtime_error);
    EXPECT_THROW(
        LiveAudioKeywordDetector(folder_.write("wide", "<relu> 7 7"), 8000, {"a"}, {0.5f}, 1, [](std::string) {}),
        std::runtime_error);
}

// The wait of a detector's own thread, held open by the test. Its end is seen when the
// last copy of the sleeper (the detector's and the loop's) is gone.
struct HeldWait {
    ~HeldWait() { gone.set_value(); }
    std::promise<void> entered;
    std::promise<void> release;
    std::promise<void> gone;
    int waits = 0;
};

LiveAudioKeywordDetector::Sleeper holdingSleeper(const std::shared_ptr<HeldWait>& held) {
    return [held](std::chrono::milliseconds) {
        if (++held->waits == 1) {
            held->entered.set_value();
            held->release.get_future().wait();
        }
    };
}

TEST_F(KeywordDetectorTest, ADetectorLetGoOfMidWaitEndsItsOwnThread) {
    auto held = std::make_shared<HeldWait>();
    std::future<void> gone = held->gone.get_future();
    auto detector = std::make_shared<LiveAudioKeywordDetector>(model(1), 8000, std::vector<std::string>{"any"},
                                                               std::vector<float>{-1.0f}, 1, [](std::string) {});
    detector->sleeper = holdingSleeper(held);
    std::future<void> entered = held->entered.get_future();
    detector->startKeywordProcessor();
    entered.wait();
    std::weak_ptr<LiveAudioKeywordDetector> weak = detector;
    detector.reset();
    // The waiting loop does not keep the detector: it went with its owner's reference.
    const bool released = weak.expired();
    if (const auto kept = weak.lock())
        kept->stopKeywordProcessor();
    EXPECT_TRUE(released);
    held->release.set_value();
    held.reset();
    gone.wait();  // the loop returned without a pass on the freed detector
}

// Lets go of a detector whose loop is in its wait, and exits.
[[noreturn]] void exitWhileTheLoopWaits(const std::string& path) {
    auto detector = std::make_shared<LiveAudioKeywordDetector>(path, 8000, std::vector<std::string>{"any"},
                                                               std::vector<float>{-1.0f}, 1, [](std::string) {});
    std::promise<void> entered;
    std::future<void> waiting = entered.get_future();
    detector->sleeper = [&entered, first = true](std::chrono::milliseconds) mutable {
        if (!std::exchange(first, false))
            return;
        entered.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::fputs("the wait ended\n", stderr);
    };
    detector->startKeywordProcessor();
    waiting.wait();
    detector.reset();
    std::exit(0);
}

TEST_F(KeywordDetectorTest, TheExitWaitsForTheDetectorsThread) {
    // The owner is gone and the loop is in its wait when the process exits: the exit waits
    // for the loop to end before the libraries it runs in are torn down.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = model(1);
    EXPECT_EXIT(exitWhileTheLoopWaits(path), testing::ExitedWithCode(0), "the wait ended");
}

}  // namespace
