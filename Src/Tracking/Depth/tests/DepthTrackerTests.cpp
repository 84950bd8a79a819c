// The depth tracker: its network input size, the choice of source, the model
// source over a scripted model and over the vision core's depth system with a
// small brightness-to-depth network, and the platform source's start and stop.
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Depth/DepthTracker.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Depth/testing/DepthTestModel.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace BV::Tracking::Depth {
namespace {

using Source = TrackerParams::Source;

// The short side always comes out as 144 and the other side follows the aspect. For 1000x480 that
// is 144 * 1000 / 480 = 300, which lies between the multiples 288 and 304, and 304 is expected. A
// quarter turn swaps the sides first, so 720x1280 gives the same size as 1280x720.
TEST(DepthTrackerNetworkInput, KeepsTheAspectWithAShortSideOf144AndALongSideOf16s) {
    struct Case {
        int width, height;
        bool quarterTurned;
        Size<int> expected;
    };
    const Case cases[] = {
        {1280, 720, false, {256, 144}}, {720, 1280, true, {256, 144}},  // portrait turned a quarter: landscape again
        {640, 480, false, {192, 144}},                                  // 192.5 truncates to 192
        {480, 480, false, {144, 144}},                                  // square counts as portrait
        {1000, 480, false, {304, 144}},                                 // 300.5 -> 300, then to a multiple of 16
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelProvider::networkInputSize(c.width, c.height, c.quarterTurned), c.expected)
            << c.width << "x" << c.height;
}

// Hands out scripted maps; a map stays the current one until the test replaces it.
class ScriptedModel final : public IDepthModel {
public:
    // Shared by the test and the models, because the tracker creates and owns its models and the
    // test never holds one. The counts therefore run on when one model replaces another.
    struct Log {
        int inits = 0;
        int updates = 0;
        // Empty until the factory has been called, so a model that was never made differs from one
        // made with false.
        std::optional<bool> asynchronous;  // as the depth system was made
        Size<int> lastInput;
        // An empty matrix stands for a model that has no result yet.
        cv::Mat current;
    };
    explicit ScriptedModel(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void init(const std::shared_ptr<OE::FileFactory>&) override { ++log_->inits; }
    // Produces no map of its own. Running the model and having a new result stay separate, which
    // lets a test play a frame whose result is still the old one.
    void update(const cv::Mat& rgb, double) override {
        ++log_->updates;
        log_->lastInput = {rgb.cols, rgb.rows};
        // The fixture's image is RGBA, so this holds only if the tracker converts it to three
        // 8-bit channels before the model sees it.
        EXPECT_EQ(rgb.type(), CV_8UC3);
    }
    // Returning a cv::Mat copies the header and shares the pixels, which is what lets the tests
    // compare data pointers.
    cv::Mat depthMap() const override { return log_->current; }

private:
    std::shared_ptr<Log> log_;
};

struct ModelFixture {
    ModelFixture() : image(64, 48, BV::ColorSpace::RGBA, true) {
        parameters.depthParameters->source = Source::Model;
        parameters.depthParameters->modelPath = "/models/depth";
        DepthSources sources;
        // The capture holds its own reference to the log rather than the fixture's this pointer.
        // Each call makes a new model that writes to the same log.
        sources.model = [log = log](bool asynchronous) {
            log->asynchronous = asynchronous;
            return std::make_unique<ScriptedModel>(log);
        };
        tracker = std::make_unique<Tracker>(parameters, sources);
    }
    // Tracks one frame into a fresh record, so whatever is found in it was published by this very
    // call and not left from an earlier frame.
    std::unique_ptr<TrackingData> run() {
        auto data = std::make_unique<TrackingData>();
        tracker->track(&image, nullptr, data.get(), parameters);
        return data;
    }

    std::shared_ptr<ScriptedModel::Log> log = std::make_shared<ScriptedModel::Log>();
    ImageObjC image;
    TrackingParameters parameters;
    std::unique_ptr<Tracker> tracker;
};

// Five frames in all: one without a result, two on the first map and two after the model path has
// changed.
TEST(DepthTrackerModelSource, NewResultsArePublishedOnceAndRepublishedUntilTheNext) {
    ModelFixture fixture;
    auto empty = fixture.run();
    ASSERT_NE(empty->depthTrackerData, nullptr);
    EXPECT_FALSE(empty->depthTrackerData->leftDepth.hasDepth());  // no result yet
    // The 64x48 image is 4:3, so the long side is 144 * 64 / 48 = 192.
    EXPECT_EQ(fixture.log->lastInput, (Size<int>{192, 144}));
    EXPECT_EQ(fixture.log->inits, 1);
    EXPECT_EQ(fixture.log->asynchronous, true) << "the depth parameters' default runs the model on a worker";

    fixture.log->current = cv::Mat(9, 16, CV_32F, cv::Scalar(2.5f));
    auto first = fixture.run();
    auto again = fixture.run();
    const cv::Mat& published = first->depthTrackerData->leftDepth.depthImage;
    EXPECT_EQ(published.data, fixture.log->current.data);  // shared, not copied
    EXPECT_EQ(again->depthTrackerData->leftDepth.depthImage.data, published.data);

    fixture.parameters.depthParameters->modelPath = "/models/other";
    // The log lets go of the first map here, but the earlier records still hold references to its
    // pixels, so the published reference stays valid.
    fixture.log->current = cv::Mat(9, 16, CV_32F, cv::Scalar(4.0f));
    auto switched = fixture.run();
    // A second frame on the new path: without it, a tracker that initialised its model again on
    // every frame after the switch would pass the count below.
    fixture.run();
    EXPECT_EQ(fixture.log->inits, 2);  // once per model path
    EXPECT_FLOAT_EQ(switched->depthTrackerData->leftDepth.depthImage.at<float>(0, 0), 4.0f);
    EXPECT_EQ(fixture.log->updates, 5);
}

TEST(DepthTrackerSources, ColourSpacesDependenciesAndAnUnknownSource) {
    ModelFixture fixture;
    EXPECT_EQ(fixture.tracker->getSupportedColorspaces(fixture.parameters), ColorSpaceSet{BV::ColorSpace::RGBY});
    fixture.parameters.depthParameters->source = Source::Stereo;
    // Compares addresses, not contents: the stereo source must hand out the shared default set
    // itself.
    EXPECT_EQ(&fixture.tracker->getSupportedColorspaces(fixture.parameters),
              &BaseTracker::getDefaultSupportedColorspaces());
    EXPECT_EQ(fixture.tracker->getDependencies(), TrackingRequirement::IMAGE);
    // The factory makes the depth tracker, and the matting tracker that runs after it.
    Factory factory;
    const auto depth = factory.createTracker(TrackingRequirement::DEPTH, fixture.parameters);
    ASSERT_NE(dynamic_cast<Tracker*>(depth.get()), nullptr);
    const auto matting = factory.createTracker(TrackingRequirement::MATTING, fixture.parameters);
    ASSERT_NE(matting, nullptr);
    EXPECT_EQ(matting->getDependencies(), TrackingRequirement::DEPTH);

    // The tracker was built for the model source, yet the parameters passed with each frame
    // decide. No frame has run before in this test, so zero updates proves that the model was not
    // used as a fallback.
    fixture.parameters.depthParameters->source = static_cast<Source>(3);
    auto data = fixture.run();
    ASSERT_NE(data->depthTrackerData, nullptr);  // created, nothing else
    EXPECT_FALSE(data->depthTrackerData->hasDepth());
    EXPECT_EQ(fixture.log->updates, 0);
}

TEST(DepthTrackerModelSource, TheVisionDepthSystemTurnsBrightnessIntoDepth) {
    QuorTesting::TempFolder folder;
    folder.write("depth/config.json", OE::Depth::Testing::depthConfig().dump());
    const std::string model = OE::Depth::Testing::blueDepthModel(0.5f, 2.0f);
    folder.write("depth/depth.dnn", model);
    TrackingParameters parameters;
    parameters.depthParameters->source = Source::Model;
    // The path names the directory that holds both files, not the network file. The folder is
    // declared before the tracker and so is removed only after the tracker is gone.
    parameters.depthParameters->modelPath = folder.path() + "/depth";
    parameters.depthParameters->asyncProcessing = false;  // each frame's own result
    Tracker tracker(parameters);

    const auto depthOf = [&](std::uint8_t red) {  // the network reads the first channel
        ImageObjC image(96, 64, BV::ColorSpace::RGBA, true);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                // Rows are addressed through bytesPerRow, since a row may be longer than width * 4
                // bytes.
                unsigned char* pixel = image.data + y * image.bytesPerRow + x * 4;
                pixel[0] = red;
                pixel[3] = 255;
            }
        TrackingData data;
        tracker.track(&image, nullptr, &data, parameters);
        // The record dies with this call and a published map can share its pixels with the model,
        // so a deep copy keeps the dark result independent of the bright frame.
        return data.depthTrackerData->leftDepth.depthImage.clone();
    };
    TrackingData noImage;  // a frame without a CPU image gives the model nothing to read
    tracker.track(nullptr, nullptr, &noImage, parameters);
    EXPECT_FALSE(noImage.depthTrackerData->hasDepth());
    const cv::Mat dark = depthOf(20);
    const cv::Mat bright = depthOf(200);
    // These two checks must stop the test, as the statistics below need a filled single-channel
    // map.
    ASSERT_FALSE(dark.empty());
    ASSERT_EQ(dark.type(), CV_32FC1);
    double lowest = 0.0, highest = 0.0;
    cv::minMaxLoc(bright, &lowest, &highest);
    EXPECT_NEAR(lowest, highest, 1e-3 * highest);  // a uniform frame, a uniform depth
    // Only the order is checked, with a small margin against rounding, so the test does not depend
    // on the exact depth values.
    EXPECT_GT(cv::mean(bright)[0], cv::mean(dark)[0] + 1e-3);
}

// Answers for requirement 8 alone and records the starts, stops and frames provided. The remaining
// overrides return fixed values.
class FakePlatform final : public PlatformTrackingDelegate {
public:
    bool startSession(void*, void*, void*, std::uint8_t, std::uint32_t) override { return true; }
    bool updateSession(std::uint32_t, void*) override { return true; }
    bool pauseSession() override { return true; }
    bool isTrackingSupported(std::uint32_t requirement) override { return supported && requirement == 8; }
    bool fillTrackingData(void*) override { return false; }
    bool fillCameraData(void*) override { return false; }
    void frameTracked() override {}
    bool isWorldTrackingSupported() override { return false; }
    bool resetSession(std::uint32_t) override { return false; }
    std::uint32_t addAnchor(void*, std::uint32_t) override { return 0; }
    void removeAnchor(std::uint32_t) override {}
    WorldTrackingCapabilities getWorldTrackingCapabilities() override { return {}; }
    RaycastResult raycast(const RaycastParams&) override { return std::nullopt; }
    void startTracking(std::uint32_t requirement, const TrackingParameters&) override { starts.push_back(requirement); }
    void endTracking(std::uint32_t requirement) override {
        // Recorded before the throw, so a stop that fails still counts.
        stops.push_back(requirement);
        if (throwOnStop)
            throw std::runtime_error("platform gone");
    }
    bool provideTrackingData(TrackingData* data, const ImageObjC*, const TrackingParameters&, bool fromOwnTracker,
                             std::uint32_t requirement) override {
        EXPECT_TRUE(fromOwnTracker);
        EXPECT_EQ(requirement, 8u);
        // Writes through depthTrackerData without a check: the tracker has to create the record
        // before it asks the platform to fill it.
        data->depthTrackerData->leftDepth.depthImage = cv::Mat(2, 2, CV_32F, cv::Scalar(1.0f));
        ++provided;
        return true;
    }

    bool supported = true;
    bool throwOnStop = false;
    std::vector<std::uint32_t> starts, stops;
    int provided = 0;
};

// The platform must be started by the first tracked frame, not by setting the delegate, and each
// start is matched by one stop, from endTracking or else from the destructor.
TEST(DepthTrackerPlatformSource, StartsOnceStopsAtTheEndAndNeverThrowsFromTheDestructor) {
    TrackingParameters parameters;
    auto platform = std::make_shared<FakePlatform>();
    {
        // The inner scope runs the destructor before the stops are counted again. The platform is
        // shared with the test and outlives the tracker.
        Tracker tracker(parameters);
        tracker.setPlatformTrackingDelegate(platform);
        tracker.endTracking();  // never started: no call
        EXPECT_TRUE(platform->stops.empty());
        for (int i = 0; i < 3; ++i) {
            TrackingData data;
            tracker.track(nullptr, nullptr, &data, parameters);
            EXPECT_TRUE(data.depthTrackerData->leftDepth.hasDepth());
        }
        EXPECT_EQ(platform->starts, std::vector<std::uint32_t>{8});
        EXPECT_EQ(platform->provided, 3);
        tracker.endTracking();
        EXPECT_EQ(platform->stops, std::vector<std::uint32_t>{8});
    }
    EXPECT_EQ(platform->stops.size(), 1u);  // stopped already: the destructor does not again

    platform->throwOnStop = true;
    BV::Testing::LogCapture log;
    // The tracker lives inside the statement so that its destructor runs there. The tracked frame
    // is needed, because without a start there would be nothing to stop. An exception leaving a
    // destructor, which is noexcept by default, would end the process.
    EXPECT_NO_THROW({
        Tracker tracker(parameters);
        tracker.setPlatformTrackingDelegate(platform);
        TrackingData data;
        tracker.track(nullptr, nullptr, &data, parameters);
    });
    // One stop from the first tracker and one from this destructor. The error must appear in the
    // log instead of being lost.
    EXPECT_EQ(platform->stops.size(), 2u);
    EXPECT_EQ(log.count("platform gone"), 1u);

    // A fresh fake, so the starts recorded above do not count here.
    auto unsupported = std::make_shared<FakePlatform>();
    unsupported->supported = false;
    Tracker tracker(parameters);
    tracker.setPlatformTrackingDelegate(unsupported);
    TrackingData data;
    tracker.track(nullptr, nullptr, &data, parameters);
    EXPECT_TRUE(unsupported->starts.empty());
    EXPECT_FALSE(data.depthTrackerData->hasDepth());
}

}  // namespace
}  // namespace BV::Tracking::Depth
