#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <opencv2/imgproc.hpp>
#include <string>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/OE/Segmentation/testing/SegmentationTestFolder.h"
#include "src/OE/Segmentation/testing/SystemTestAccess.h"
#include "testing/allocation/AllocationCounter.h"

namespace {

using OE::Segmentation::System;
using namespace OE::Segmentation::Testing;

// The message as the system wrote it, without the logger's frame.
std::string message(const OE::Testing::VisionLogCapture::Line& line) {
    std::string text = line.text;
    if (text.rfind("VaroRA: ", 0) == 0)
        text.erase(0, 8);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

struct Updating {
    explicit Updating(System::GlobalParams params, std::vector<std::string> labels = {"hair", "background"})
        : system(std::make_unique<System>(params)) {
        system->Init(params, segmentationFolder(), "config.json");
        system->RegisterMaskLabelWithParams(labels, {});
    }
    // Holds the worker until released, so queued predictions wait.
    std::future<void> holdWorker() {
        auto gate = latch.get_future().share();
        return impl().threadPool->enqueue([gate](int) { gate.wait(); });
    }
    System::Impl& impl() { return implOf(*system); }
    size_t rawCount() {
        std::lock_guard guard(impl().mutex);
        return impl().rawMasks.size();
    }
    void update() { system->Update(frame, grey); }
    bool predictionPending() { return impl().pendingPrediction.valid(); }
    void waitForPrediction() { impl().pendingPrediction.wait(); }

    std::unique_ptr<System> system;
    std::promise<void> latch;
    cv::Mat frame = paintedFrame({170, 96}, 85);
    cv::Mat grey = greyOf(frame);
};

// Each launch hands the worker a copy of the frame: the caller may reuse its buffer at once.
TEST(SegmentationUpdate, TheWorkerPredictsOnItsOwnCopyOfTheFrame) {
    Updating u(plainParams(true));
    auto held = u.holdWorker();
    u.update();
    ASSERT_TRUE(u.predictionPending());
    u.frame.setTo(cv::Scalar::all(0));
    u.latch.set_value();
    held.wait();
    u.waitForPrediction();
    EXPECT_EQ(u.system->GetMask("hair").at<unsigned char>(10, 10), 199);
}

// Once warm, a launch allocates only its packaged task's blocks, the same at every
// launch: the shared state and its result slot, and on the worker also the task's
// shared holder and the queue's item. The frame copy and the prediction itself
// reuse kept storage.
TEST(SegmentationUpdate, ALaunchOfThePredictionTaskAllocatesOnlyItsPackagedTask) {
    const struct {
        bool async;
        std::uint64_t allocations;
    } cases[] = {{true, 4}, {false, 2}};
    for (const auto [async, allocations] : cases) {
        SCOPED_TRACE(async ? "on the worker" : "on the caller's thread");
        Updating u(plainParams(async));
        u.impl().predictionFrame = u.frame;
        const System::Impl::TaskInputs inputs{{}, cv::Size(8, 8), false};
        const std::weak_ptr<System::Impl> owner = u.impl().weak_from_this();
        // The counter sees every thread of the process, so a late block of another thread
        // can land in one launch's count: the fewest of the warm launches is the launch's own.
        std::uint64_t fewest = UINT64_MAX;
        for (int run = 0; run < 6; ++run) {
            std::future<void> held;
            if (async) {
                u.latch = {};
                held = u.holdWorker();
            }
            const std::uint64_t made = QuorTesting::allocationsOf([&] { u.impl().LaunchPrediction(owner, inputs); });
            if (run >= 3)
                fewest = std::min(fewest, made);
            if (async) {
                u.latch.set_value();
                held.wait();
            }
            u.waitForPrediction();
            u.impl().pendingPrediction.get();
            // The worker lets go of the frame copy after answering the future: wait for
            // the one worker to be past it, so that the next launch finds the copy kept.
            if (async)
                u.impl().threadPool->enqueue([](int) {}).wait();
        }
        EXPECT_EQ(fewest, allocations);
    }
}

TEST(SegmentationUpdate, AsynchronousRunsOnePredictionAtATimeAndDropsFrames) {
    Updating u(plainParams(true));
    auto held = u.holdWorker();
    u.update();  // launched, queued behind the held item
    EXPECT_EQ(u.impl().state.load(), 4);
    ASSERT_TRUE(u.predictionPending());
    u.update();  // still running: nothing launched, the old masks stay
    u.update();
    EXPECT_EQ(u.rawCount(), 0u);
    EXPECT_EQ(u.impl().performanceMetrics.update.samples.size(), 3u);
    EXPECT_EQ(u.impl().performanceMetrics.segment.samples.size(), 0u);

    u.latch.set_value();
    held.wait();
    u.waitForPrediction();
    EXPECT_EQ(u.rawCount(), 2u);
    EXPECT_EQ(u.impl().state.load(), 5);
    EXPECT_EQ(u.system->GetMask("hair").at<unsigned char>(10, 10), 199);
    u.update();  // collects the finished one and launches the next
    EXPECT_TRUE(u.predictionPending());
    u.waitForPrediction();
    u.update();
    // One prediction per launch, timed on the caller's side (the third may
    // have finished too).
    EXPECT_GE(u.impl().performanceMetrics.segment.samples.size(), 2u);
    EXPECT_LE(u.impl().performanceMetrics.segment.samples.size(), 3u);
}

// Once the prediction the last Update launched has finished on the worker, the next Update
// takes its masks without waiting, with the optical flow or without.
TEST(SegmentationUpdate, OnceThePredictionHasFinishedTheNextUpdateTakesItsMasks) {
    for (const bool flow : {true, false}) {
        SCOPED_TRACE(flow ? "with optical flow" : "without optical flow");
        auto params = plainParams(true);
        params.opticalFlowEnabled = flow;
        Updating u(params, {"hair"});
        auto held = u.holdWorker();
        u.update();  // launched, queued behind the held item
        u.latch.set_value();
        u.waitForPrediction();
        EXPECT_EQ(u.impl().state.load(), 5);
        EXPECT_EQ(u.rawCount(), 1u);
        u.update();
        EXPECT_EQ(u.system->GetMask("hair").at<unsigned char>(50, 10), 199);
        held.wait();
    }
}

// The task's weak reference comes from a strong one before anything of the launch is done:
// an Impl that no shared pointer owns throws std::bad_weak_ptr with nothing launched.
TEST(SegmentationUpdate, AnImplNoSharedPointerOwnsLaunchesNothing) {
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        const auto params = plainParams(async);
        System::Impl unowned(params);
        unowned.Init(params, segmentationFolder(), "config.json");
        unowned.RegisterMaskLabelWithParams({"hair", "background"}, {});
        ASSERT_TRUE(unowned.systemAvailable);
        const cv::Mat frame = paintedFrame({170, 96}, 85);
        EXPECT_THROW(unowned.Update(frame, greyOf(frame)), std::bad_weak_ptr);
        EXPECT_EQ(unowned.state.load(), 3) << "the launch's state was set";
        EXPECT_FALSE(unowned.pendingPrediction.valid());
    }
}

TEST(SegmentationUpdate, SynchronousPathsAndErrorsOneUpdateLater) {
    // One label, nothing switched on: the simple path, untimed.
    Updating simple(plainParams(), {"hair"});
    simple.update();
    EXPECT_EQ(simple.impl().performanceMetrics.update.samples.size(), 0u);
    EXPECT_EQ(simple.system->GetMask("hair").at<unsigned char>(10, 10), 199);
    EXPECT_FALSE(simple.predictionPending());

    // Two labels: every Update predicts inline and leaves a ready future.
    Updating two(plainParams());
    two.update();
    ASSERT_TRUE(two.predictionPending());
    EXPECT_EQ(two.impl().pendingPrediction.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(two.rawCount(), 2u);
    EXPECT_EQ(two.impl().performanceMetrics.segment.samples.size(), 1u);

    // A failing prediction surfaces from the next Update; the one after
    // launches again.
    two.impl().outputName = "elsewhere";
    EXPECT_NO_THROW(two.update());
    EXPECT_THROW(two.update(), std::out_of_range);
    EXPECT_FALSE(two.predictionPending());
    two.impl().outputName = "prob";
    EXPECT_NO_THROW(two.update());
    EXPECT_NO_THROW(two.update());

    // One label with optical flow: the full path; the masks reach
    // propagatedMasks with the first flow after the prediction.
    auto flowing = plainParams();
    flowing.opticalFlowEnabled = true;
    Updating withFlow(flowing, {"hair"});
    withFlow.update();
    EXPECT_EQ(withFlow.impl().performanceMetrics.update.samples.size(), 1u);
    withFlow.update();
    EXPECT_EQ(withFlow.system->GetMask("hair").at<unsigned char>(50, 10), 199);
}

TEST(SegmentationUpdate, ProfilingReportDescribesTheEarlierFrames) {
    auto params = plainParams();
    params.profilingEnabled = true;
    Updating u(params, {"hair", "face"});
    u.system->RegisterMaskLabelWithParams({"hair"}, {});
    OE::Testing::VisionLogCapture capture;
    u.update();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(message(lines[0]), "[VaroRA::Segmentation] Profiling result (Async: 0, OpticalFlow: 0, OFFS: 0)\n");
    EXPECT_EQ(message(lines[1]),
              "[VaroRA::Segmentation] Profiling result (flpi: 0, clamp rows, cols: (0.200000, 0.200000))\n");
    EXPECT_EQ(message(lines[2]).rfind("[VaroRA::Segmentation] \t Segment: ", 0), 0u);
    EXPECT_EQ(message(lines[4]).rfind("[VaroRA::Segmentation] \t Update (including OF): ", 0), 0u);
    EXPECT_EQ(message(lines[5]), "[VaroRA::Segmentation] \t Mask[hair]\n");
    EXPECT_EQ(message(lines[6]), "[VaroRA::Segmentation] \t\t Guided Filter: disabled\n");
    EXPECT_EQ(message(lines[7]), "[VaroRA::Segmentation] \t\t Guided Filter: 0.000000 ms\n");
    EXPECT_EQ(message(lines[10]), "\n");
    EXPECT_EQ(lines[10].function, "Update");
}

TEST(SegmentationUpdate, GreyPyramidFeedsTheFlowAndTheGuide) {
    for (const auto& [scale, guideSize] : {std::pair{1.0f, cv::Size(640, 360)}, std::pair{0.5f, cv::Size(320, 180)}}) {
        auto params = plainParams();
        params.opticalFlowEnabled = true;
        params.guidedFilterImageScale = scale;
        System::MaskParams guided;
        guided.guidedFilterEnabled = true;
        System system(params);
        system.Init(params, segmentationFolder(), "config.json");
        system.RegisterMaskLabelWithParams({"hair"}, {guided});
        cv::Mat grey(360, 640, CV_8UC1);
        cv::RNG(9).fill(grey, cv::RNG::UNIFORM, 0, 256);
        auto& impl = implOf(system);
        impl.SetResizedGrayImage(grey);
        // Two levels (640 x 360 and 320 x 180): the flow reads the coarser
        // one at the resized size, the guide the level of the scale.
        EXPECT_EQ(impl.resizedGrayImage.size(), cv::Size(170, 96)) << scale;
        EXPECT_EQ(impl.guideImage.size(), guideSize) << scale;
        cv::Mat half;
        cv::resize(grey, half, cv::Size(320, 180), 0, 0, cv::INTER_AREA);
        cv::Mat expected;
        cv::resize(half, expected, cv::Size(170, 96), 0, 0, cv::INTER_LINEAR);
        // The pyramid's 2 x 2 average truncates where INTER_AREA rounds.
        EXPECT_LE(cv::norm(impl.resizedGrayImage, expected, cv::NORM_INF), 2.0) << scale;
    }
}

TEST(SegmentationUpdate, DestroyingTheSystemWithATaskQueuedNeitherWaitsNorTouchesIt) {
    Updating u(plainParams(true));
    auto held = u.holdWorker();
    u.update();  // queued behind the held item
    OE::PlatformSpecific::iOS::ThreadPool* pool = u.impl().threadPool.get();
    std::promise<void> after;
    pool->enqueue([&after](int) { after.set_value(); });
    std::weak_ptr<System::Impl> watch = u.impl().weak_from_this();
    u.system.reset();  // returns while the worker is held
    EXPECT_TRUE(watch.expired());
    u.latch.set_value();
    // The queued task finds its system gone; ASan reports any touch.
    after.get_future().wait();
}

}  // namespace
