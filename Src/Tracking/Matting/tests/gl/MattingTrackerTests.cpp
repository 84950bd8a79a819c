// The matting tracker over its own depth filters: the job polled without
// waiting, the published matte and its texture, the camera's depth frame, the
// still picture's first matte, a refused frame and a tracker destroyed while
// its job may still run.
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Tracking/Matting/MattingTracker.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <glm/vec3.hpp>
#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace BV::Tracking::Matting {
namespace {

constexpr const char* FAILED = "Failed to generate matting map";

// A whole depth frame of `size` (depth, confidence, colour and its small picture).
void fill(Depth::TrackerData::DepthFrame& frame, cv::Size size, float depth, float focal) {
    frame.depthImage = cv::Mat(size, CV_32F, cv::Scalar(depth));
    frame.confidenceImage = cv::Mat(size, CV_32F, cv::Scalar(1.0f));
    frame.rgb = cv::Mat(size, CV_8UC3, cv::Scalar(9, 9, 9));
    frame.rgbThumbnail = frame.rgb;
    frame.cameraInfo.setFocalLengths(focal, focal - 1.0f);
}

class MattingTracker : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        Testing::GLTestContext::useRepositoryCoreResources();
    }

    static std::unique_ptr<TrackingData> frame(float depth = 5.0f) {
        auto data = std::make_unique<TrackingData>();
        data->depthTrackerData = std::make_unique<Depth::TrackerData>();
        fill(data->depthTrackerData->leftDepth, cv::Size(4, 3), depth, 321.0f);
        return data;
    }

    // Runs frames until one publishes a non-empty matte or the error is logged.
    std::unique_ptr<TrackingData> runUntilDone(
        Tracker& tracker, Testing::LogCapture& log, std::unique_ptr<TrackingData> (*make)() = [] { return frame(); }) {
        std::unique_ptr<TrackingData> data;
        const bool done = QuorTesting::eventually([&] {
            data = make();
            tracker.track(nullptr, nullptr, data.get(), parameters);
            return !data->mattingData->matte.empty() || log.count(FAILED) > 0;
        });
        EXPECT_TRUE(done);
        return data;
    }

    Testing::GLTestContext context;
    TrackingParameters parameters;
};

std::vector<float> redOf(const std::shared_ptr<TextureWithTransform>& texture, std::size_t count) {
    std::vector<float> red(count, -1.0f);
    glBindTexture(GL_TEXTURE_2D, texture->getTextureID());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, red.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return red;
}

TEST_F(MattingTracker, TheJobsMatteAndItsTextureArePublishedWhenDone) {
    Tracker tracker(parameters);
    EXPECT_EQ(tracker.getDependencies(), TrackingRequirement::DEPTH);

    TrackingData noDepth;
    tracker.track(nullptr, nullptr, &noDepth, parameters);
    ASSERT_NE(noDepth.mattingData, nullptr);  // created empty, no job
    EXPECT_TRUE(noDepth.mattingData->matte.empty());
    EXPECT_EQ(noDepth.mattingData->matte.type(), CV_32FC1);
    EXPECT_EQ(noDepth.mattingData->texture, nullptr);

    Testing::LogCapture log;
    auto done = runUntilDone(tracker, log);
    EXPECT_EQ(log.count(FAILED), 0u);
    const MattingData& record = *done->mattingData;
    ASSERT_EQ(record.matte.type(), CV_32FC1);
    ASSERT_EQ(record.matte.size(), cv::Size(4, 3));  // the depth input's size
    ASSERT_NE(record.texture, nullptr);
    EXPECT_EQ(record.texture->texture->getWidth(), 4u);
    EXPECT_EQ(record.texture->texture->getHeight(), 3u);
    const std::vector<float> red = redOf(record.texture, 12);
    for (int i = 0; i < 12; ++i)  // half-float storage
        EXPECT_NEAR(red[static_cast<std::size_t>(i)], record.matte.at<float>(i / 4, i % 4), 2e-3f) << i;
    EXPECT_EQ(record.texture->transform * glm::vec3(0.0f, 0.25f, 1.0f), glm::vec3(0.0f, 0.75f, 1.0f));

    // The next jobs go on: a later frame publishes a new texture.
    ASSERT_TRUE(QuorTesting::eventually([&] {
        auto data = frame();
        tracker.track(nullptr, nullptr, data.get(), parameters);
        return data->mattingData->texture != nullptr && data->mattingData->texture != record.texture;
    }));
}

// The frame's camera picks the depth frame the job filters: the right one in slot 1, none past it.
TEST_F(MattingTracker, TheFramesCameraSlotPicksTheDepthFrame) {
    Tracker tracker(parameters);
    Testing::LogCapture log;
    auto right = runUntilDone(tracker, log, [] {
        auto data = frame();
        fill(data->depthTrackerData->rightDepth, cv::Size(6, 5), 2.0f, 111.0f);
        auto config = std::make_shared<ImageProcessingConfig>();
        config->frameIndex = 1;
        data->imageProcessingConfig = config;
        return data;
    });
    EXPECT_EQ(right->mattingData->matte.size(), cv::Size(6, 5));

    // A third camera names no depth frame: those frames start no job.
    Tracker skipping(parameters);
    for (int i = 0; i < 3; ++i) {
        auto data = frame();
        auto config = std::make_shared<ImageProcessingConfig>();
        config->frameIndex = 2;
        data->imageProcessingConfig = config;
        skipping.track(nullptr, nullptr, data.get(), parameters);
        EXPECT_TRUE(data->mattingData->matte.empty());
        EXPECT_EQ(data->mattingData->texture, nullptr);
    }
    auto left = runUntilDone(skipping, log);
    EXPECT_EQ(left->mattingData->matte.size(), cv::Size(4, 3));
}

// A texture-only frame starts a job, which the depth filters refuse (no depth image); a still
// picture then keeps its first matte.
TEST_F(MattingTracker, AStillPictureKeepsItsFirstMatteAndATextureOnlyFrameStartsAJob) {
    parameters.setIsSingleFrameMode(true);
    Tracker tracker(parameters);
    Testing::LogCapture log;
    auto onlyTexture = runUntilDone(tracker, log, [] {
        auto data = frame();
        auto& left = data->depthTrackerData->leftDepth;
        left.depthTexture = Depth::createDepthTexture(left.depthImage);
        left.depthImage = cv::Mat();
        left.confidenceImage = cv::Mat();
        return data;
    });
    EXPECT_EQ(log.count(FAILED), 1u);
    EXPECT_TRUE(onlyTexture->mattingData->matte.empty());

    Testing::LogCapture stillLog;
    auto first = runUntilDone(tracker, stillLog);
    ASSERT_FALSE(first->mattingData->matte.empty());
    const cv::Mat firstMatte = first->mattingData->matte.clone();
    for (int i = 0; i < 3; ++i) {  // a different, larger frame: no job, the same matte and texture
        auto data = frame();
        fill(data->depthTrackerData->leftDepth, cv::Size(8, 6), 9.0f, 321.0f);
        tracker.track(nullptr, nullptr, data.get(), parameters);
        EXPECT_EQ(data->mattingData->texture, first->mattingData->texture);
        ASSERT_EQ(data->mattingData->matte.size(), cv::Size(4, 3));
        EXPECT_EQ(cv::norm(data->mattingData->matte, firstMatte, cv::NORM_INF), 0.0);
    }
}

// A refused frame (no small colour picture) is logged and its empty matte replaces the last one.
TEST_F(MattingTracker, ARefusedFrameIsLoggedAndPublishesNoMatteAndNoTexture) {
    Tracker tracker(parameters);
    Testing::LogCapture goodLog;
    auto good = runUntilDone(tracker, goodLog);
    ASSERT_NE(good->mattingData->texture, nullptr);
    Testing::LogCapture log;
    std::unique_ptr<TrackingData> data;
    // Until the refused job is collected, the last matte is published.
    ASSERT_TRUE(QuorTesting::eventually([&] {
        data = frame();
        data->depthTrackerData->leftDepth.rgbThumbnail = cv::Mat();
        tracker.track(nullptr, nullptr, data.get(), parameters);
        return log.count(FAILED) > 0 && data->mattingData->matte.empty();
    }));
    EXPECT_EQ(data->mattingData->texture, nullptr);
}

TEST_F(MattingTracker, ATrackerDestroyedWhileItsJobRunsLetsTheJobFinish) {
    {
        Tracker tracker(parameters);
        auto data = frame();
        tracker.track(nullptr, nullptr, data.get(), parameters);  // starts the job and drops it
    }
    // The job ends on its own with its depth filters; a new tracker works as before.
    Tracker next(parameters);
    Testing::LogCapture log;
    auto data = runUntilDone(next, log);
    EXPECT_FALSE(data->mattingData->matte.empty());
}

}  // namespace
}  // namespace BV::Tracking::Matting
