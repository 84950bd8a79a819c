// The matting tracker over a filter step the test installs: the job polled
// without waiting, the published matte and its texture, the still picture's
// first matte, a failing filter and a tracker destroyed while its job runs.
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Tracking/Matting/MattingTracker.h"
#include "Src/Tracking/Matting/internal/MatteFilter.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/PellinCV/Depth/DepthFilters/DepthFiltersSystem.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <glm/vec3.hpp>
#include <opencv2/core.hpp>

#include <atomic>
#include <memory>
#include <future>

namespace BV::Tracking::Matting {
namespace {

// The matte is depth / 10; waits at the gate while one is set.
// Shared with the filter it hands out: a job still running when its test ends keeps it.
struct FilterScript : std::enable_shared_from_this<FilterScript> {
    std::atomic<int> calls{0};
    std::atomic<bool> succeed{true};
    std::atomic<float> focal{0.0f};
    std::shared_future<void> gate;

    MatteFilter filter() {
        return [self = shared_from_this()](PellinCV::DepthFilters::System& depthFilters, const cv::Mat& depth,
                                           const cv::Mat& confidence, const cv::Mat& rgb, const cv::Mat&,
                                           float focalLength, cv::Mat& matte) {
            self->calls.fetch_add(1);
            self->focal = focalLength;
            if (self->gate.valid())
                self->gate.wait();
            // The tracker's depth filters are still there, even when the tracker is gone.
            EXPECT_EQ(depthFilters.getLastError().code, PellinCV::PellinCVError::None);
            EXPECT_EQ(confidence.size(), depth.size());
            EXPECT_FALSE(rgb.empty());
            if (!self->succeed)
                return false;
            if (depth.empty())
                matte.release();  // a texture-only frame: nothing to filter
            else
                matte = depth / 10.0f;
            return true;
        };
    }
};

class MattingTracker : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        Testing::GLTestContext::useRepositoryCoreResources();
        installMatteFilter(script.filter());
    }
    void TearDown() override { installMatteFilter({}); }

    std::unique_ptr<TrackingData> frame(float depth = 5.0f) const {
        auto data = std::make_unique<TrackingData>();
        data->depthTrackerData = std::make_unique<Depth::TrackerData>();
        auto& left = data->depthTrackerData->leftDepth;
        left.depthImage = cv::Mat(3, 4, CV_32F, cv::Scalar(depth));
        left.confidenceImage = cv::Mat(3, 4, CV_32F, cv::Scalar(1.0f));
        left.rgb = cv::Mat(3, 4, CV_8UC3, cv::Scalar(9, 9, 9));
        left.cameraInfo.setFocalLengths(321.0f, 320.0f);
        return data;
    }

    // Runs frames until one publishes a non-empty matte.
    std::unique_ptr<TrackingData> runUntilMatte(Tracker& tracker) {
        std::unique_ptr<TrackingData> data;
        const bool published = QuorTesting::eventually([&] {
            data = frame();
            tracker.track(nullptr, nullptr, data.get(), parameters);
            return !data->mattingData->matte.empty();
        });
        EXPECT_TRUE(published);
        return data;
    }

    Testing::GLTestContext context;
    TrackingParameters parameters;
    std::shared_ptr<FilterScript> scriptHolder = std::make_shared<FilterScript>();
    FilterScript& script = *scriptHolder;
};

float redAt(const std::shared_ptr<TextureWithTransform>& texture, int index, int count) {
    std::vector<float> red(static_cast<std::size_t>(count), -1.0f);
    glBindTexture(GL_TEXTURE_2D, texture->getTextureID());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, red.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return red[static_cast<std::size_t>(index)];
}

TEST_F(MattingTracker, TheJobIsPolledAndItsMatteAndTextureArePublishedWhenDone) {
    std::promise<void> open;
    script.gate = open.get_future().share();
    Tracker tracker(parameters);
    EXPECT_EQ(tracker.getDependencies(), TrackingRequirement::DEPTH);

    TrackingData noDepth;
    tracker.track(nullptr, nullptr, &noDepth, parameters);
    ASSERT_NE(noDepth.mattingData, nullptr);  // created empty, no job
    EXPECT_TRUE(noDepth.mattingData->matte.empty());
    EXPECT_EQ(noDepth.mattingData->matte.type(), CV_32FC1);

    for (int i = 0; i < 3; ++i) {  // the job waits: every frame publishes the empty matte
        auto data = frame();
        tracker.track(nullptr, nullptr, data.get(), parameters);
        EXPECT_TRUE(data->mattingData->matte.empty());
        EXPECT_EQ(data->mattingData->texture, nullptr);
    }
    ASSERT_TRUE(QuorTesting::eventually([&] { return script.calls == 1; }));
    EXPECT_FLOAT_EQ(script.focal, 321.0f);
    open.set_value();

    auto done = runUntilMatte(tracker);
    const MattingData& record = *done->mattingData;
    ASSERT_EQ(record.matte.type(), CV_32FC1);
    EXPECT_FLOAT_EQ(record.matte.at<float>(2, 3), 0.5f);
    ASSERT_NE(record.texture, nullptr);
    EXPECT_EQ(record.texture->texture->getWidth(), 4u);
    EXPECT_EQ(redAt(record.texture, 11, 12), 0.5f);
    EXPECT_EQ(record.texture->transform * glm::vec3(0.0f, 0.25f, 1.0f), glm::vec3(0.0f, 0.75f, 1.0f));
    // The next frame starts the next job.
    ASSERT_TRUE(QuorTesting::eventually([&] {
        auto data = frame();
        tracker.track(nullptr, nullptr, data.get(), parameters);
        return script.calls >= 2;
    }));
}

// The frame's camera picks the depth frame the job filters: the right one in slot 1, none past it.
TEST_F(MattingTracker, TheFramesCameraSlotPicksTheDepthFrame) {
    Tracker tracker(parameters);
    auto data = frame();
    auto& right = data->depthTrackerData->rightDepth;
    right = data->depthTrackerData->leftDepth;
    right.depthImage = cv::Mat(3, 4, CV_32F, cv::Scalar(2.0f));
    right.cameraInfo.setFocalLengths(111.0f, 110.0f);
    auto config = std::make_shared<ImageProcessingConfig>();
    config->frameIndex = 1;
    data->imageProcessingConfig = config;
    const bool published = QuorTesting::eventually([&] {
        tracker.track(nullptr, nullptr, data.get(), parameters);
        return !data->mattingData->matte.empty();
    });
    ASSERT_TRUE(published);
    EXPECT_FLOAT_EQ(script.focal, 111.0f);
    EXPECT_FLOAT_EQ(data->mattingData->matte.at<float>(0, 0), 0.2f);

    // A third camera names no depth frame: that frame starts no job.
    Tracker skipping(parameters);
    config->frameIndex = 2;
    data->mattingData.reset();
    skipping.track(nullptr, nullptr, data.get(), parameters);
    EXPECT_TRUE(data->mattingData->matte.empty());
    const int calls = script.calls;
    auto left = runUntilMatte(skipping);
    EXPECT_EQ(script.calls, calls + 1);
    EXPECT_FLOAT_EQ(script.focal, 321.0f);
    EXPECT_FLOAT_EQ(left->mattingData->matte.at<float>(0, 0), 0.5f);
}

TEST_F(MattingTracker, AStillPictureKeepsItsFirstMatteAndATextureOnlyFrameStartsAJob) {
    parameters.setIsSingleFrameMode(true);
    Tracker tracker(parameters);
    auto onlyTexture = frame();
    auto& left = onlyTexture->depthTrackerData->leftDepth;
    left.depthTexture = Depth::createDepthTexture(left.depthImage);
    left.depthImage = cv::Mat();
    left.confidenceImage = cv::Mat();
    tracker.track(nullptr, nullptr, onlyTexture.get(), parameters);
    ASSERT_TRUE(QuorTesting::eventually([&] { return script.calls == 1; }));
    auto first = runUntilMatte(tracker);
    const int calls = script.calls;
    for (int i = 0; i < 3; ++i) {
        auto data = frame(9.0f);
        tracker.track(nullptr, nullptr, data.get(), parameters);
        EXPECT_EQ(data->mattingData->texture, first->mattingData->texture);
        EXPECT_FLOAT_EQ(data->mattingData->matte.at<float>(0, 0), 0.5f);
    }
    EXPECT_EQ(script.calls, calls);
}

TEST_F(MattingTracker, AFailingFilterIsLoggedAndPublishesNoMatteAndNoTexture) {
    Tracker tracker(parameters);
    auto good = runUntilMatte(tracker);
    ASSERT_NE(good->mattingData->texture, nullptr);
    script.succeed = false;
    BV::Testing::LogCapture log;
    const int before = script.calls;
    std::unique_ptr<TrackingData> data;
    ASSERT_TRUE(QuorTesting::eventually([&] {
        data = frame();
        tracker.track(nullptr, nullptr, data.get(), parameters);
        return script.calls > before && data->mattingData->matte.empty();
    }));
    EXPECT_EQ(data->mattingData->texture, nullptr);
    EXPECT_GE(log.count("Failed to generate matting map"), 1u);
}

// The tracker's own depth filters: a whole frame gives a matte of its size, a frame without
// its small colour picture is refused and logged.
TEST_F(MattingTracker, ItsOwnDepthFiltersMatteAWholeFrameAndRefuseAPartOne) {
    installMatteFilter({});
    for (const bool whole : {true, false}) {
        Tracker tracker(parameters);
        BV::Testing::LogCapture log;
        std::unique_ptr<TrackingData> data;
        ASSERT_TRUE(QuorTesting::eventually([&] {
            data = frame();
            auto& left = data->depthTrackerData->leftDepth;
            if (whole)
                left.rgbThumbnail = left.rgb;
            tracker.track(nullptr, nullptr, data.get(), parameters);
            return !data->mattingData->matte.empty() || log.count("Failed to generate matting map") > 0;
        })) << whole;
        const cv::Mat& matte = data->mattingData->matte;
        EXPECT_EQ(matte.empty(), !whole);
        EXPECT_EQ(data->mattingData->texture != nullptr, whole);
        if (whole) {
            EXPECT_EQ(matte.size(), cv::Size(4, 3));
            EXPECT_EQ(matte.type(), CV_32FC1);
        }
    }
}

TEST_F(MattingTracker, ATrackerDestroyedWhileItsJobRunsLetsTheJobFinish) {
    std::promise<void> open;
    script.gate = open.get_future().share();
    {
        Tracker tracker(parameters);
        auto data = frame();
        tracker.track(nullptr, nullptr, data.get(), parameters);
        ASSERT_TRUE(QuorTesting::eventually([&] { return script.calls == 1; }));
    }
    open.set_value();
    // The job ends on its own with the filter it holds; nothing is left to publish it.
    Tracker next(parameters);
    auto data = runUntilMatte(next);
    EXPECT_FALSE(data->mattingData->matte.empty());
}

}  // namespace
}  // namespace BV::Tracking::Matting
