#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/NFT/BackgroundExecutor.h"
#include "src/OE/Tracking/Combined.h"
#include "src/OE/Tracking/testing/TrackingFixtures.h"

namespace {

namespace Combined = OE::Tracking::Combined;
namespace Multi = OE::Tracking::Multi;
using OE::Testing::ModelScript;
using OE::Testing::TrackerScript;

// Holds every scripted detection until released, so a test decides how many
// frames a background detection spans.
class DetectionGate {
public:
    DetectionGate() {
        TrackerScript::instance().onDetect = [this] {
            std::unique_lock lock(mutex_);
            ++entered_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_ >= entered_; });
        };
    }
    void release() {
        std::lock_guard guard(mutex_);
        ++released_;
        changed_.notify_all();
    }
    void waitEntered(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    int released_ = 0;
};

class VisionCombined : public ::testing::Test {
protected:
    void SetUp() override { TrackerScript::instance().reset(); }
    void TearDown() override { TrackerScript::instance().reset(); }

    static ModelScript always(int trackFrames = -1) {
        ModelScript script;
        script.detectAlways = true;
        script.trackFrames = trackFrames;
        return script;
    }

    std::shared_ptr<Combined::InternalState> init(OE::BackgroundExecutor& executor, int percent, bool single = false) {
        Combined::DetectAndTrackParameters parameters;
        parameters.detectionPercent = percent;
        parameters.singleTarget = single;
        return Combined::Init(files_, parameters, executor);
    }

    // One frame as the owner runs it: queued callbacks, then the driver. The
    // state goes in as a copy, so a throwing call leaves it with the test.
    std::vector<Combined::TrackedModel> step(OE::BackgroundExecutor& executor,
                                             std::shared_ptr<Combined::InternalState>& state,
                                             const std::vector<Multi::ModelPtr>& models) {
        executor.RunQueuedCallbacks();
        auto [tracked, next] = Combined::DetectAndTrack(OE::Testing::frameNumbered(frame_++), models, state);
        state = std::move(next);
        return tracked;
    }

    static int detectCalls() { return static_cast<int>(TrackerScript::instance().callNames("detect ").size()); }

    std::shared_ptr<OE::Testing::MemoryFileFactory> files_ = std::make_shared<OE::Testing::MemoryFileFactory>();
    int frame_ = 0;
};

TEST_F(VisionCombined, SynchronousDetectionIsTrackedInTheSameFrame) {
    OE::BackgroundExecutor executor(false);
    auto state = init(executor, 100);
    ASSERT_TRUE(state->detectionData);
    const auto model = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, always());
    auto tracked = step(executor, state, {model});
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].model, model);
    EXPECT_FALSE(state->detecting);
    // Tracked models are not handed to detection again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(step(executor, state, {model}).size(), 1u);
    EXPECT_EQ(detectCalls(), 1);
    // An empty list drops the tracker and starts nothing.
    EXPECT_TRUE(step(executor, state, {}).empty());
    EXPECT_TRUE(state->tracked.empty());
    EXPECT_EQ(detectCalls(), 1);
    EXPECT_EQ(TrackerScript::instance().liveStates(), 0);
}

// Weeks of frames with a model tracked push framesIdle to its limit; the
// duty-cycle rule must still allow the next detection there, and null
// entries of the model list are no candidates.
TEST_F(VisionCombined, LongRunsAndNullModelsStillDetect) {
    OE::BackgroundExecutor executor(false);
    auto state = init(executor, 50);
    state->framesIdle = std::numeric_limits<int>::max() - 1;
    state->framesDetecting = 1000;
    const auto model = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, always());
    auto tracked = step(executor, state, {nullptr, model, nullptr});
    EXPECT_EQ(detectCalls(), 1);
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].model, model);

    // Tracked, so nothing to detect: the idle count stays at its limit.
    state->framesIdle = std::numeric_limits<int>::max();
    EXPECT_EQ(step(executor, state, {model}).size(), 1u);
    EXPECT_EQ(state->framesIdle, std::numeric_limits<int>::max());
    state->tracked.clear();
    EXPECT_EQ(step(executor, state, {model}).size(), 1u);
    EXPECT_EQ(detectCalls(), 2);
}

// A detection counted in D frames; the next starts once framesIdle x p >=
// D x (100 - p): the table gives framesIdle at that start (-1: none within
// 40 frames). At 50 % the wait equals the last detection's length.
TEST_F(VisionCombined, DutyCycleWaitsForTheLastDetectionsLength) {
    struct Case {
        int percent;
        int detectingFrames;
        int idleAtStart;
    };
    for (const Case c :
         {Case{100, 3, 1}, Case{50, 3, 3}, Case{50, 1, 1}, Case{25, 2, 6}, Case{0, 2, -1}, Case{0, 0, 1}}) {
        TrackerScript::instance().reset();
        DetectionGate gate;
        OE::BackgroundExecutor executor(true);
        auto state = init(executor, c.percent);
        const auto model = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, ModelScript{});  // never found
        step(executor, state, {model});  // the first frame starts one, even at 0 %
        ASSERT_TRUE(state->detecting) << c.percent;
        gate.waitEntered(1);
        for (int i = 0; i < c.detectingFrames; ++i)
            step(executor, state, {model});
        gate.release();
        executor.WaitForJobs();
        EXPECT_EQ(state->framesDetecting, c.detectingFrames);
        int idleAtStart = -1;
        for (int i = 0; i < 40 && idleAtStart < 0; ++i) {
            step(executor, state, {model});
            if (state->detecting)
                idleAtStart = state->framesIdle;
        }
        EXPECT_EQ(idleAtStart, c.idleAtStart) << c.percent << "% after " << c.detectingFrames;
        gate.release();
    }
}

TEST_F(VisionCombined, SingleTargetTracksTheFirstInitialisedDetection) {
    OE::BackgroundExecutor executor(false);
    auto state = init(executor, 100, true);
    ModelScript refuses = always();
    refuses.locksOn = false;
    const auto blurryRefuses = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, refuses);
    const auto sharp = OE::Testing::naturalModel<OE::NFT::ImageModel>(3, always(2));
    const auto code = OE::Testing::codeModel(OE::Testing::poseAt(1), always(2));
    const std::vector<Multi::ModelPtr> models{sharp, blurryRefuses, code};
    auto tracked = step(executor, state, models);
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].model, code);  // codes come first in detection order
    // Every detection was tried even so.
    EXPECT_EQ(TrackerScript::instance().callNames("init ").size(), 5u);  // two detector inits + three trackers
    const int detections = detectCalls();
    step(executor, state, models);
    EXPECT_EQ(detectCalls(), detections);  // nothing starts while one is tracked
    // Lost after its two frames; the next frame detects it again.
    EXPECT_TRUE(step(executor, state, models).empty());
    EXPECT_EQ(detectCalls(), detections);
    EXPECT_EQ(step(executor, state, models).size(), 1u);
    EXPECT_GT(detectCalls(), detections);
}

TEST_F(VisionCombined, DroppedModelsAndStatesMakeJobsDoNothing) {
    DetectionGate gate;
    OE::BackgroundExecutor executor(true);
    auto state = init(executor, 100);
    auto model = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, always());
    const auto kept = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, always());
    step(executor, state, {model, kept});
    gate.waitEntered(1);
    // The caller stops listing (and drops) one model while it is detected.
    model.reset();
    gate.release();
    executor.WaitForJobs();
    auto tracked = step(executor, state, {kept});
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].model, kept);

    // A state dropped before its job runs: the job and its completion do nothing.
    auto other = init(executor, 100);
    const auto third = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, always());
    std::promise<void> hold;
    executor.RunInBackground([held = hold.get_future().share()] { held.wait(); });
    step(executor, other, {third});
    std::weak_ptr<Combined::InternalState> weak = other;
    other.reset();
    const int detections = detectCalls();
    hold.set_value();
    executor.WaitForJobs();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(executor.RunQueuedCallbacks(), 0);
    EXPECT_EQ(detectCalls(), detections);
}

TEST_F(VisionCombined, AThrowingDetectionIsLoggedAndDetectionResumes) {
    ModelScript throws = always();
    throws.throwOnDetect = true;
    for (const bool asynchronous : {true, false}) {
        TrackerScript::instance().reset();
        OE::Testing::VisionLogCapture log;
        OE::BackgroundExecutor executor(asynchronous);
        auto state = init(executor, 100);
        const auto bad = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, throws);
        for (int attempt = 0; attempt < 2; ++attempt) {  // the second shows detection resumed
            if (asynchronous) {
                step(executor, state, {bad});
                executor.WaitForJobs();
            } else {
                EXPECT_THROW(step(executor, state, {bad}), std::runtime_error);
            }
        }
        EXPECT_EQ(detectCalls(), 2) << asynchronous;
        executor.RunQueuedCallbacks();
        EXPECT_FALSE(state->detecting);
        ASSERT_EQ(log.lines().size(), 2u) << asynchronous;
        EXPECT_EQ(log.lines()[0].level, static_cast<std::uint32_t>(OE::LogLevel::ERROR));
        EXPECT_NE(log.lines()[0].text.find("scripted detection failure"), std::string::npos);

        // A model of an unknown descriptor type makes Detect throw before any
        // detector runs: the detectors keep their state and find the good model.
        TrackerScript::instance().set(bad->naturalFeaturesModel.get(), always());
        const auto sift = OE::Testing::naturalModel<OE::NFT::ImageModel>(OE::FeatureDescriptorType::SIFT, {});
        executor.WaitForJobs();
        executor.RunQueuedCallbacks();
        if (asynchronous) {
            step(executor, state, {bad, sift});
            executor.WaitForJobs();
        } else {
            EXPECT_THROW(step(executor, state, {bad, sift}), std::out_of_range);
        }
        executor.WaitForJobs();
        std::vector<Combined::TrackedModel> tracked;
        for (int i = 0; i < 3 && tracked.empty(); ++i) {
            tracked = step(executor, state, {bad});
            executor.WaitForJobs();
        }
        ASSERT_EQ(tracked.size(), 1u) << asynchronous;
        EXPECT_EQ(tracked[0].model, bad);
    }
}

TEST_F(VisionCombined, FailedInitialisationLogsOnceAndCompletesEmpty) {
    OE::Testing::VisionLogCapture log;
    TrackerScript::instance().missingVocabulary = true;
    OE::BackgroundExecutor executor(true);
    auto state = init(executor, 100);
    executor.WaitForJobs();
    EXPECT_FALSE(state->detectionData);
    const auto model = OE::Testing::naturalModel<OE::NFT::ImageModel>(0, always());
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(step(executor, state, {model}).empty());
        executor.WaitForJobs();
    }
    EXPECT_EQ(detectCalls(), 0);
    EXPECT_EQ(log.lines().size(), 1u);

    // Synchronously the initialisation's exception leaves Init.
    OE::BackgroundExecutor synchronous(false);
    EXPECT_THROW(init(synchronous, 100), std::runtime_error);
}

}  // namespace
