/*
 * Drives the keyword sub-processor from stream setup to a fired keyword, with the background
 * worker run by hand instead of on a thread. Model text goes into a temporary folder, the detector
 * loads it from the returned path, and synthetic tones are fed in as host blocks. Where the worker
 * matters, the async runner is replaced by one that stores the task in a vector, so the test
 * decides when it runs. That runner belongs to the current detector, so it is set after
 * setKeywordDetectorParameters and before startKeywordProcessor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Audio/AudioProcessor/AudioKeywordDetectorSubProcessor.h"
#include "Src/Audio/KeywordDetector/LiveAudioKeywordDetector.h"
#include "Src/Audio/tests/KeywordModels.h"
#include "testing/base/TempFolder.h"

namespace BV::Audio {
namespace {

AudioInfo streamAt(int rate) {
    AudioInfo info;
    info.discretization = rate;
    return info;
}

// The phase starts at zero on each call, so a continuous stream has to be cut from one long
// vector. At 16000 Hz one period of the 440 Hz tone spans about 36.4 samples.
std::vector<float> loudTone(int count, int rate) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] =
            0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / static_cast<double>(rate)));
    return samples;
}

class KeywordSubProcessorTest : public ::testing::Test {
protected:
    std::string model() { return folder_.write("model.x.3", KeywordModels::energyDetectorText(1)); }
    QuorTesting::TempFolder folder_;
};

TEST_F(KeywordSubProcessorTest, ConvertsAndCallsTheFrameCallbackWithOrWithoutADetector) {
    struct Case {
        int rate;
        int converted;  // from a first block of 512
    };
    // Counts follow the rate: 8000 Hz yields 508 of 512 samples, 16000 Hz half of that, 254, and
    // 48000 Hz about a sixth, 85. At 44056 Hz nothing is converted, yet the frame callback must
    // still fire.
    for (const Case& c : std::vector<Case>{{48000, 85}, {16000, 254}, {8000, 508}, {44056, 0}}) {
        // A new object per rate keeps the expected count that of a first block.
        AudioKeywordDetectorSubProcessor subProcessor;
        int frames = 0;
        subProcessor.setFrameCallback([&frames] { ++frames; });
        subProcessor.initAudio(streamAt(c.rate));
        std::vector<float> block = loudTone(512, c.rate);
        subProcessor.processAudio(block.data(), block.size());
        EXPECT_EQ(subProcessor.lastConvertedCount(), c.converted) << c.rate;
        EXPECT_EQ(frames, 1) << c.rate;
    }
}

TEST_F(KeywordSubProcessorTest, DetectorLifecycle) {
    AudioKeywordDetectorSubProcessor subProcessor;
    // This runner drops the task and returns a future without shared state. It is installed while
    // no detector exists, which is why the detector created below has no runner.
    subProcessor.setAsyncRunnerHelper([](std::function<void()>) { return std::future<void>(); });
    subProcessor.startKeywordProcessor();  // nothing to start
    EXPECT_FALSE(subProcessor.isInitializedKeywordDetector());
    subProcessor.setKeywordDetectorParameters(model(), {"loud"}, {0.5f}, 1, [](std::string) {});
    ASSERT_TRUE(subProcessor.isInitializedKeywordDetector());
    EXPECT_FALSE(subProcessor.detectorForTesting()->asyncRunner);  // the earlier runner was dropped
    // Held to compare identity after the failed replacements, and released again before the expiry
    // check.
    auto first = subProcessor.detectorForTesting();
    // Loading fails before the swap, so the detector already in place survives a bad model.
    EXPECT_THROW(subProcessor.setKeywordDetectorParameters(folder_.write("bad", "<relu> 3 3"), {"loud"}, {0.5f}, 1,
                                                           [](std::string) {}),
                 std::runtime_error);
    EXPECT_EQ(subProcessor.detectorForTesting(), first);
    EXPECT_THROW(subProcessor.setKeywordDetectorParameters(model(), {"loud"}, {0.5f}, 1, nullptr),
                 std::invalid_argument);
    // A started detector that is replaced is only let go of: its queued worker finds nothing to run.
    std::vector<std::function<void()>> tasks;
    subProcessor.setAsyncRunnerHelper([&tasks](std::function<void()> task) {
        tasks.push_back(std::move(task));
        return std::future<void>();
    });
    subProcessor.startKeywordProcessor();
    const std::weak_ptr<LiveAudioKeywordDetector> replaced = first;
    first.reset();
    subProcessor.setKeywordDetectorParameters(model(), {"loud"}, {0.5f}, 1, [](std::string) {});
    // Expiry proves that neither the sub-processor nor the queued task keeps a strong reference to
    // the old detector.
    EXPECT_TRUE(replaced.expired());
    ASSERT_EQ(tasks.size(), 1u);
    // The task outlives its detector here and must return without touching it.
    tasks[0]();
    subProcessor.keywordDetectorClear();
    // Clearing twice is allowed; the second call finds no detector.
    subProcessor.keywordDetectorClear();
    EXPECT_FALSE(subProcessor.isInitializedKeywordDetector());
}

TEST_F(KeywordSubProcessorTest, ALoudSixteenKilohertzStreamFiresTheKeyword) {
    AudioKeywordDetectorSubProcessor subProcessor;
    subProcessor.initAudio(streamAt(16000));
    std::vector<std::string> heard;
    subProcessor.setKeywordDetectorParameters(model(), {"loud"}, {0.5f}, 1,
                                              [&heard](std::string keyword) { heard.push_back(keyword); });
    std::vector<std::function<void()>> tasks;
    // The returned future is already ready, so waiting on it would not block although the task has
    // not run yet.
    subProcessor.setAsyncRunnerHelper([&tasks](std::function<void()> task) {
        tasks.push_back(std::move(task));
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    });
    auto& detector = *subProcessor.detectorForTesting();
    int sleeps = 0;
    // The worker runs on the test's own thread, so the request to stop has to come from inside its
    // loop: the first pause lets it go on, the second ends it.
    detector.sleeper = [&](std::chrono::milliseconds) {
        if (++sleeps == 2)
            subProcessor.stopKeywordProcessor();
    };
    subProcessor.startKeywordProcessor();
    // 1.1 s in host blocks of 1024: more than the detector's first 100 frames.
    std::vector<float> tone = loudTone(17600, 16000);
    // 17 full blocks make 17408 samples, and the 18th carries the last 192.
    for (std::size_t at = 0; at < tone.size(); at += 1024)
        subProcessor.processAudio(tone.data() + at, std::min<std::size_t>(1024, tone.size() - at));
    ASSERT_EQ(tasks.size(), 1u);
    tasks[0]();
    EXPECT_EQ(heard, std::vector<std::string>{"loud"});
}

}  // namespace
}  // namespace BV::Audio
