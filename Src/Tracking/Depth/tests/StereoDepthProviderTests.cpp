// The stereo depth provider over a front end the test controls: what a run
// publishes and in which units, the background job picked up on a later
// frame, the kept copy of a still picture, and failures.
#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/Depth/StereoDepthProvider.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/PellinCV/Core/Types/DepthFrameData.h"
#include "testing/base/Eventually.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>

namespace BV::Tracking::Depth::Stereo {
namespace {

// Depth `value` everywhere, the colour the stereo image's left half; blocks while a gate is set.
class FakeExtractor final : public IDepthExtractor {
public:
    bool extractDepth(bool secondCamera, const cv::Mat& rgb, PellinCV::DepthFrameData& out) override {
        calls.fetch_add(1);
        lastSecondCamera = secondCamera;
        channels = rgb.channels();
        if (gate.valid())
            gate.wait();
        if (!succeed)
            return false;
        out.depth = cv::Mat(4, 6, CV_32F, cv::Scalar(value.load()));
        out.confidence = cv::Mat(4, 6, CV_32F, cv::Scalar(0.5f));
        out.disparity = cv::Mat(4, 6, CV_32F, cv::Scalar(3.0f));
        out.colorImage = rgb(cv::Rect(0, 0, 8, 8)).clone();
        out.depthCameraData.width = 6;
        out.depthCameraData.height = 4;
        out.depthCameraData.focalLength = 5.0;
        out.depthCameraData.rightCameraExtrinsics[3] = 0.06f;
        return true;
    }

    std::atomic<int> calls{0};
    std::atomic<bool> lastSecondCamera{false};
    std::atomic<int> channels{0};
    std::atomic<float> value{150.0f};
    std::atomic<bool> succeed{true};
    std::shared_future<void> gate;
};

struct Fixture {
    // As the engine sets a stereo configuration up.
    Fixture() {
        parameters.depthParameters->source = TrackerParams::Source::Stereo;
        parameters.depthParameters->asyncProcessing = false;
        parameters.depthParameters->stereo.emplace();
    }
    StereoDepthProvider makeProvider() {
        return StereoDepthProvider([this](const Params&) {
            ++created;
            return extractor;
        });
    }
    // A new frame with a stereo image, as the image tracker leaves it.
    static std::unique_ptr<TrackingData> frame() {
        auto data = std::make_unique<TrackingData>();
        data->imageTrackingData.stereoImage = std::make_shared<ImageBase>(16, 8, BV::ColorSpace::RGBA, true);
        return data;
    }
    static const TrackerData::DepthFrame* published(const std::unique_ptr<TrackingData>& data) {
        return data->depthTrackerData && data->depthTrackerData->leftDepth.hasDepth()
                   ? &data->depthTrackerData->leftDepth
                   : nullptr;
    }

    std::shared_ptr<FakeExtractor> extractor = std::make_shared<FakeExtractor>();
    int created = 0;
    TrackingParameters parameters;
};

TEST(StereoDepthProvider, ASynchronousRunPublishesTheDepthInTheChosenUnits) {
    struct Case {
        bool scaleDepthValues;
        float value;
        float depthScale;
    };
    for (const Case c : {Case{false, 150.0f, 0.1f}, Case{true, 15.0f, 1.0f}}) {
        Fixture fixture;
        fixture.parameters.depthParameters->scaleDepthValues = c.scaleDepthValues;
        fixture.parameters.depthParameters->stereo->primaryCamera = 5;
        auto provider = fixture.makeProvider();
        auto data = fixture.frame();
        provider.provideTrackingData(nullptr, nullptr, data.get(), fixture.parameters);
        const TrackerData::DepthFrame* frame = Fixture::published(data);
        ASSERT_NE(frame, nullptr);
        EXPECT_FLOAT_EQ(frame->depthImage.at<float>(3, 5), c.value);
        EXPECT_FLOAT_EQ(frame->depthScale, c.depthScale);
        EXPECT_FLOAT_EQ(frame->confidenceImage.at<float>(0, 0), 0.5f);
        EXPECT_FLOAT_EQ(frame->baseline, 0.06f);
        EXPECT_EQ(frame->cameraInfo.type(), CameraType::Back);
        EXPECT_EQ(frame->cameraInfo.size(), (CameraSize{6, 4}));
        EXPECT_EQ(frame->depthTexture, nullptr);
        // The depth filters get the colour at the depth's size.
        EXPECT_EQ(frame->rgbThumbnail.size(), frame->depthImage.size());
        EXPECT_EQ(frame->rgbThumbnail.type(), CV_8UC3);
        EXPECT_TRUE(fixture.extractor->lastSecondCamera);  // any non-zero camera is the second
        EXPECT_EQ(fixture.extractor->channels, 3);         // RGBA reaches the front end as RGB
        EXPECT_TRUE(data->depthTrackerData->rightDepth.depthImage.empty());
    }
}

TEST(StereoDepthProvider, NothingHappensWithoutAStereoImageOrStereoParametersOrOnFailure) {
    Fixture fixture;
    auto provider = fixture.makeProvider();
    TrackingData noImage;
    provider.provideTrackingData(nullptr, nullptr, &noImage, fixture.parameters);
    EXPECT_EQ(noImage.depthTrackerData, nullptr);

    TrackingParameters noStereo;
    noStereo.depthParameters->source = TrackerParams::Source::Stereo;
    noStereo.depthParameters->stereo.reset();
    auto data = fixture.frame();
    provider.provideTrackingData(nullptr, nullptr, data.get(), noStereo);
    EXPECT_EQ(data->depthTrackerData, nullptr);
    EXPECT_EQ(fixture.created, 0);

    // A good run, then a failed one: the failure publishes nothing, not the earlier result.
    provider.provideTrackingData(nullptr, nullptr, data.get(), fixture.parameters);
    ASSERT_NE(Fixture::published(data), nullptr);
    fixture.extractor->succeed = false;
    BV::Testing::LogCapture log;
    auto failed = fixture.frame();
    provider.provideTrackingData(nullptr, nullptr, failed.get(), fixture.parameters);
    EXPECT_EQ(Fixture::published(failed), nullptr);
    EXPECT_FALSE(provider.isExtractedDepthAvailable(Params{}));
    EXPECT_EQ(log.count("Failed to extract depth data in sync mode"), 1u);
    EXPECT_EQ(fixture.created, 1);
}

TEST(StereoDepthProvider, AsynchronousJobsArePickedUpOnALaterFrameAndStartEveryOtherFrame) {
    Fixture fixture;
    fixture.parameters.depthParameters->asyncProcessing = true;
    std::promise<void> open;
    fixture.extractor->gate = open.get_future().share();
    auto provider = fixture.makeProvider();

    auto first = fixture.frame();
    provider.provideTrackingData(nullptr, nullptr, first.get(), fixture.parameters);  // starts the job
    EXPECT_EQ(Fixture::published(first), nullptr);
    ASSERT_TRUE(QuorTesting::eventually([&] { return fixture.extractor->calls == 1; }));  // the job waits at the gate
    auto second = fixture.frame();
    provider.provideTrackingData(nullptr, nullptr, second.get(), fixture.parameters);  // polls, not ready
    EXPECT_EQ(Fixture::published(second), nullptr);
    open.set_value();

    // The first frame after the job ended collects it and starts none.
    std::unique_ptr<TrackingData> collected;
    ASSERT_TRUE(QuorTesting::eventually([&] {
        collected = fixture.frame();
        provider.provideTrackingData(nullptr, nullptr, collected.get(), fixture.parameters);
        return Fixture::published(collected) != nullptr;
    }));
    EXPECT_FLOAT_EQ(Fixture::published(collected)->depthImage.at<float>(0, 0), 150.0f);
    EXPECT_EQ(fixture.extractor->calls, 1);

    fixture.extractor->value = 7.0f;
    auto next = fixture.frame();
    provider.provideTrackingData(nullptr, nullptr, next.get(), fixture.parameters);  // a new job, the old result
    ASSERT_NE(Fixture::published(next), nullptr);
    EXPECT_EQ(Fixture::published(next)->depthImage.data, Fixture::published(collected)->depthImage.data);
    ASSERT_TRUE(QuorTesting::eventually([&] { return fixture.extractor->calls == 2; }));

    // A failed job leaves nothing to publish until a later one succeeds.
    fixture.extractor->succeed = false;
    ASSERT_TRUE(QuorTesting::eventually([&] {
        auto polled = fixture.frame();
        provider.provideTrackingData(nullptr, nullptr, polled.get(), fixture.parameters);
        return !provider.isExtractedDepthAvailable(Params{});
    }));
    // Back on the tracking thread after that failure, a good run publishes again.
    fixture.extractor->succeed = true;
    fixture.parameters.depthParameters->asyncProcessing = false;
    auto synchronous = fixture.frame();
    provider.provideTrackingData(nullptr, nullptr, synchronous.get(), fixture.parameters);
    EXPECT_NE(Fixture::published(synchronous), nullptr);
}

TEST(StereoDepthProvider, AStillPictureKeepsAPrivateCopyAndReleasesTheFrontEnd) {
    Fixture fixture;
    fixture.parameters.setIsSingleFrameMode(true);
    fixture.parameters.depthParameters->scaleDepthValues = true;
    std::weak_ptr<FakeExtractor> frontEnd = fixture.extractor;
    auto provider = fixture.makeProvider();
    auto first = fixture.frame();
    provider.provideTrackingData(nullptr, nullptr, first.get(), fixture.parameters);
    fixture.extractor.reset();
    EXPECT_TRUE(frontEnd.expired());  // released with the first result

    for (int i = 0; i < 3; ++i) {
        auto later = fixture.frame();
        provider.provideTrackingData(nullptr, nullptr, later.get(), fixture.parameters);
        ASSERT_NE(Fixture::published(later), nullptr);
        // Scaled afresh from the kept copy each time, never twice.
        EXPECT_FLOAT_EQ(Fixture::published(later)->depthImage.at<float>(1, 1), 15.0f) << i;
    }
    EXPECT_EQ(fixture.created, 1);
}

}  // namespace
}  // namespace BV::Tracking::Depth::Stereo
