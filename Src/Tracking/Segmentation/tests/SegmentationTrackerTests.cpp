#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Segmentation/SegmentationTracker.h"
#include "Src/Tracking/Segmentation/tests/FakeSegmentation.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "Src/Tracking/tests/ManualThreadPool.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace BV::Tracking::Segmentation {
namespace {

using Testing::FakeRecord;
using Tracking::Testing::ManualPool;

TrackerParams::SystemParameters people() {
    TrackerParams::SystemParameters system;
    system.configPath = "lens/models/people/config.json";
    system.maskParameters["person"] = MaskParameters{};
    system.maskParameters["hair"] = MaskParameters{};
    return system;
}

TrackingParameters parametersWith(TrackerParams::Systems systems, bool sync = true) {
    TrackingParameters parameters;
    parameters.segmentationParameters->systemParameters = std::make_shared<TrackerParams::Systems>(std::move(systems));
    if (sync)
        parameters.segmentationParameters->trackerOptions.loadingMode = 0;
    return parameters;
}

struct Frame {
    explicit Frame(int width = 64, int height = 48, BV::ColorSpace colorSpace = BV::ColorSpace::RGBY)
        : image(width, height, colorSpace, true) {}
    ImageObjC image;
    TrackingData data;
};

class SegmentationTrackerTest : public ::testing::Test {
protected:
    void make(bool runInline = true) {
        pool = ManualPool::create(runInline);
        tracker = std::make_unique<Tracker>(TrackingParameters{}, Testing::fakeCreator(record), pool);
    }
    TrackingData& track(const TrackingParameters& parameters, Frame& frame, const TrackingData* previous = nullptr) {
        tracker->track(&frame.image, nullptr, previous, &frame.data, parameters);
        return frame.data;
    }
    TrackingData& track(const TrackingParameters& parameters) {
        frames.push_back(std::make_unique<Frame>());
        return track(parameters, *frames.back());
    }

    std::shared_ptr<FakeRecord> record = std::make_shared<FakeRecord>();
    std::shared_ptr<ManualPool> pool;
    std::unique_ptr<Tracker> tracker;
    std::vector<std::unique_ptr<Frame>> frames;
};

TEST_F(SegmentationTrackerTest, SynchronousLoadingGivesMasksOnTheFirstFrameFromTheConfiguredFolder) {
    make();
    TrackingData& data = track(parametersWith({{"people", people()}}));
    EXPECT_EQ(record->created, 1);
    EXPECT_EQ(record->folder, "lens/models/people/");
    EXPECT_EQ(record->fileName, "config.json");
    EXPECT_EQ(record->params.inputWidth, 64);
    EXPECT_EQ(record->params.inputHeight, 48);
    EXPECT_EQ(record->params.targetDeviceClass, 3);
    EXPECT_EQ(record->labels, (std::vector<std::string>{"hair", "person"}));
    EXPECT_EQ(record->updateSize, cv::Size(32, 24));
    const auto& segmentation = *data.segmentationTrackerData;
    EXPECT_TRUE(segmentation.systemAvailability.at("people"));
    const auto& masks = segmentation.segmentedMasks.at("people");
    ASSERT_EQ(masks.size(), 2u);
    const auto& person = masks.at("person");
    ASSERT_NE(person.image, nullptr);
    EXPECT_EQ(person.image->colorSpace, BV::ColorSpace::Grayscale);
    EXPECT_EQ(person.image->width, 32);
    EXPECT_EQ(person.image->data[0], 6);
    EXPECT_FALSE(person.maskFlag);
    EXPECT_EQ(person.maskPercentage, 0.0f);  // not asked for
}

TEST_F(SegmentationTrackerTest, AMaskImageNoRecordHoldsIsRefilledAndAHeldOneIsLeftAlone) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    Frame first, second;
    const auto person = [](Frame& frame) {
        return frame.data.segmentationTrackerData->segmentedMasks.at("people").at("person").image;
    };
    track(parameters, first);
    std::shared_ptr<ImageObjC> held = person(first);
    const unsigned char* pixels = held->data;

    // Still held by a reader: the next frame gets another image, the held one keeps its mask.
    first.data.reset();
    record->maskOffset = 1;
    track(parameters, second);
    EXPECT_NE(person(second), held);
    EXPECT_EQ(person(second)->data[0], 7);
    EXPECT_EQ(held->data[0], 6);

    // Let go of: kept by the tracker, and refilled in place with the new mask.
    const std::weak_ptr<ImageObjC> kept = held;
    held.reset();
    EXPECT_FALSE(kept.expired());
    record->maskOffset = 2;
    track(parameters, first);
    EXPECT_EQ(person(first), kept.lock());
    EXPECT_EQ(person(first)->data, pixels);
    EXPECT_EQ(person(first)->data[0], 8);
    EXPECT_EQ(person(first)->data[32 * 24 - 1], 8);

    // A mask of another size gets an image of that size.
    first.data.reset();
    record->maskSize = cv::Size(16, 12);
    track(parameters, first);
    const auto resized = person(first);
    EXPECT_EQ(resized->width, 16);
    EXPECT_EQ(resized->height, 12);
    EXPECT_EQ(resized->data[16 * 12 - 1], 8);
}

TEST_F(SegmentationTrackerTest, AsynchronousLoadingKeepsTheKeyPendingUntilTheCreationIsCollected) {
    make(false);
    const auto parameters = parametersWith({{"people", people()}}, false);
    TrackingData& first = track(parameters);
    EXPECT_FALSE(first.segmentationTrackerData->systemAvailability.at("people"));
    EXPECT_TRUE(first.segmentationTrackerData->segmentedMasks.empty());
    TrackingData& stillRunning = track(parameters);
    EXPECT_TRUE(stillRunning.segmentationTrackerData->segmentedMasks.empty());
    pool->runPending();
    TrackingData& collected = track(parameters);
    EXPECT_TRUE(collected.segmentationTrackerData->systemAvailability.at("people"));
    EXPECT_EQ(collected.segmentationTrackerData->segmentedMasks.at("people").size(), 2u);
    EXPECT_EQ(record->created, 1);
}

// Ahead of a lens's first frame, on the camera's latest picture: a key without a system gets one
// made on the pool, its masks registered and the picture updated until the system has a mask
// (its prediction having run beside the updates), which the first frame collects as it is; a key with a system, or a
// lens that loads its systems within the frame, starts nothing.
TEST_F(SegmentationTrackerTest, AheadOfTheFirstFrameAKeyWithoutASystemGetsOneUpdatedOnThePicture) {
    make(false);
    const auto parameters = parametersWith({{"people", people()}}, false);
    Frame picture(64, 48);
    record->firstMaskAtUpdate = 3;
    const AheadWork work = tracker->startAhead(picture.image, picture.data.cameraInfo, parameters);
    ASSERT_TRUE(work);
    EXPECT_FALSE(work(std::chrono::steady_clock::now()));
    pool->runPending();
    EXPECT_TRUE(work(std::chrono::steady_clock::now()));
    EXPECT_EQ(record->created, 1);
    EXPECT_EQ(record->params.inputWidth, 64);
    EXPECT_EQ(record->registrations, 1);
    EXPECT_EQ(record->updates, 3) << "updated until the first mask";
    EXPECT_EQ(record->updateSize, cv::Size(32, 24));

    TrackingData& first = track(parameters);
    EXPECT_TRUE(first.segmentationTrackerData->systemAvailability.at("people"));
    EXPECT_EQ(first.segmentationTrackerData->segmentedMasks.at("people").size(), 2u);
    EXPECT_EQ(record->created, 1);
    EXPECT_EQ(record->registrations, 1);
    EXPECT_EQ(record->updates, 4);

    // The next frame still compares what it asks with what the key's system was made for.
    auto changed = people();
    changed.globalParams.opticalFlowEnabled = false;
    EXPECT_FALSE(
        tracker->startAhead(picture.image, picture.data.cameraInfo, parametersWith({{"people", changed}}, false)));
    auto sky = people();
    sky.configPath = "sky.json";
    EXPECT_FALSE(tracker->startAhead(picture.image, picture.data.cameraInfo, parametersWith({{"sky", sky}})));
    EXPECT_EQ(pool->pendingCount(), 0u);
    EXPECT_EQ(record->created, 1);
    track(parametersWith({{"people", changed}}, false));
    EXPECT_EQ(pool->pendingCount(), 2u);  // the new system's creation, the old one's release
}

TEST_F(SegmentationTrackerTest, OnlyTheListedChangesCreateTheSystemAgain) {
    struct Case {
        const char* change;
        std::function<void(TrackerParams::SystemParameters&)> apply;
        int extraCreations;
        int extraRegistrations;
    };
    const Case cases[] = {
        {"tuning", [](auto& s) { s.globalParams.enableCatalystSgemmTuning = true; }, 0, 0},
        {"edge clamp", [](auto& s) { s.globalParams.clampBackgroundToEdgeRows = 0.5f; }, 0, 0},
        {"skipping", [](auto& s) { s.globalParams.opticalFlowSkippingEnabled = false; }, 0, 0},
        {"pre-threshold", [](auto& s) { s.maskParameters["hair"].guidedFilterPreThreshold = 10; }, 0, 1},
        {"added label", [](auto& s) { s.maskParameters["sky"] = MaskParameters{}; }, 1, 1},
        {"model", [](auto& s) { s.configPath = "other/config.json"; }, 1, 1},
        {"optical flow", [](auto& s) { s.globalParams.opticalFlowEnabled = false; }, 1, 1},
        {"smoothing", [](auto& s) { s.globalParams.temporalSmoothingOF = 0.5f; }, 1, 1},
    };
    for (const Case& c : cases) {
        record = std::make_shared<FakeRecord>();
        make();
        track(parametersWith({{"people", people()}}));
        track(parametersWith({{"people", people()}}));
        ASSERT_EQ(record->created, 1) << c.change;
        ASSERT_EQ(record->registrations, 1) << c.change;
        auto changed = people();
        c.apply(changed);
        TrackingData& data = track(parametersWith({{"people", changed}}));
        EXPECT_EQ(record->created, 1 + c.extraCreations) << c.change;
        EXPECT_EQ(record->registrations, 1 + c.extraRegistrations) << c.change;
        EXPECT_TRUE(data.segmentationTrackerData->systemAvailability.at("people")) << c.change;
    }
}

TEST_F(SegmentationTrackerTest, ANewFrameSizeOrAQuarterTurnCreatesTheSystemForTheUprightSize) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    track(parameters);
    Frame turned;
    turned.data.cameraInfo.setInputTransform(RectTransform{1});
    track(parameters, turned);
    EXPECT_EQ(record->created, 2);
    EXPECT_EQ(record->params.inputWidth, 48);
    EXPECT_EQ(record->params.inputHeight, 64);
    Frame larger(128, 96);
    track(parameters, larger);
    EXPECT_EQ(record->created, 3);
    EXPECT_EQ(record->params.inputWidth, 128);
}

TEST_F(SegmentationTrackerTest, KeysThatLeaveTheParametersLoseTheirSystemAndNoTableDropsAll) {
    make();
    auto sky = people();
    sky.configPath = "sky.json";
    track(parametersWith({{"people", people()}, {"sky", sky}}));
    EXPECT_EQ(record->created, 2);
    TrackingData& onlySky = track(parametersWith({{"sky", sky}}));
    EXPECT_FALSE(onlySky.segmentationTrackerData->segmentedMasks.contains("people"));
    EXPECT_TRUE(onlySky.segmentationTrackerData->segmentedMasks.contains("sky"));
    track(parametersWith({{"people", people()}, {"sky", sky}}));
    EXPECT_EQ(record->created, 3);  // people again, sky kept

    Frame untouched;
    untouched.data.segmentationTrackerData->segmentedMasks["old"]["mask"] = {};
    track(TrackingParameters{}, untouched);
    EXPECT_TRUE(untouched.data.segmentationTrackerData->segmentedMasks.contains("old"));
    track(parametersWith({{"people", people()}, {"sky", sky}}));
    EXPECT_EQ(record->created, 5);
}

// A system's teardown is long (its network, its filters' buffers): one the tracker lets go of
// (a key leaving, a new frame size, no table, the tracker's end) is released on the pool.
TEST_F(SegmentationTrackerTest, SystemsLetGoOfAreReleasedOnThePool) {
    make(false);
    auto sky = people();
    sky.configPath = "sky.json";
    const auto both = parametersWith({{"people", people()}, {"sky", sky}}, false);
    const auto onlySky = parametersWith({{"sky", sky}}, false);
    // Made on the pool, then collected by the next frame.
    const auto collect = [&](const TrackingParameters& parameters) {
        track(parameters);
        pool->runPending();
        return track(parameters).segmentationTrackerData->systemAvailability;
    };
    EXPECT_TRUE(collect(both).at("people"));
    ASSERT_EQ(record->created, 2);

    track(onlySky);
    EXPECT_EQ(record->destroyed, 0);
    pool->runPending();
    EXPECT_EQ(record->destroyed, 1);  // people's

    Frame larger(80, 48);
    track(onlySky, larger);  // sky's made again for the new size
    EXPECT_EQ(record->destroyed, 1);
    pool->runPending();
    EXPECT_EQ(record->destroyed, 2);
    EXPECT_EQ(record->created, 3);

    Frame none;
    track(TrackingParameters{}, none);
    EXPECT_EQ(record->destroyed, 2);
    pool->runPending();
    EXPECT_EQ(record->destroyed, 3);

    collect(both);
    tracker.reset();
    EXPECT_EQ(record->destroyed, 3);
    pool->runPending();
    EXPECT_EQ(record->destroyed, 5);
}

// Made again within the frame for a new size: the old system is let go of on the pool too,
// not by the frame that found it.
TEST_F(SegmentationTrackerTest, ASystemMadeAgainWithinTheFrameIsLetGoOfOnThePool) {
    make(true);
    record->onThePool = [this] { return pool->runningTask(); };
    const auto parameters = parametersWith({{"people", people()}});
    track(parameters);
    Frame larger(80, 48);
    track(parameters, larger);
    EXPECT_EQ(record->created, 2);
    EXPECT_EQ(record->destroyed, 1);
    EXPECT_EQ(record->destroyedElsewhere, 0);
    record->onThePool = nullptr;
}

TEST_F(SegmentationTrackerTest, AFailingCreationIsLoggedOnceAndNotRetriedForTheSameModel) {
    record->throwOnCreate = true;
    make();
    BV::Testing::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        TrackingData& data = track(parametersWith({{"people", people()}}));
        EXPECT_FALSE(data.segmentationTrackerData->systemAvailability.at("people"));
        EXPECT_TRUE(data.segmentationTrackerData->segmentedMasks.empty());
    }
    EXPECT_EQ(record->created, 1);
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("broken model") != std::string::npos; }),
              1);
    record->throwOnCreate = false;
    auto other = people();
    other.configPath = "fixed/config.json";
    TrackingData& fixed = track(parametersWith({{"people", other}}));
    EXPECT_EQ(record->created, 2);
    EXPECT_TRUE(fixed.segmentationTrackerData->systemAvailability.at("people"));
}

TEST_F(SegmentationTrackerTest, AnUnloadableModelStaysUnavailableAndRegistersItsLabelsEachFrame) {
    record->failToLoad = true;
    make();
    for (int i = 0; i < 3; ++i) {
        TrackingData& data = track(parametersWith({{"people", people()}}));
        EXPECT_FALSE(data.segmentationTrackerData->systemAvailability.at("people"));
        EXPECT_FALSE(data.segmentationTrackerData->segmentedMasks.contains("people"));
    }
    EXPECT_EQ(record->created, 1);
    EXPECT_EQ(record->registrations, 3);
    EXPECT_EQ(record->updates, 0);
}

TEST_F(SegmentationTrackerTest, PercentagesOnlyWhereAskedAndTheUpdateTimeGoesToTheTuningEvent) {
    make();
    auto manager = std::make_shared<AnalyticsManager>();
    tracker->setAnalyticsManager(manager);
    auto system = people();
    system.maskParameters["hair"].maskPercentageEnabled = true;
    TrackingData& data = track(parametersWith({{"people", system}}));
    EXPECT_EQ(data.segmentationTrackerData->segmentedMasks.at("people").at("hair").maskPercentage, 4.0f);
    EXPECT_EQ(data.segmentationTrackerData->segmentedMasks.at("people").at("person").maskPercentage, 0.0f);
    ASSERT_NE(manager->getEventData(SegmentationTrackerConstants::CATALYST_DISABLED_EVENT), nullptr);
    EXPECT_EQ(manager->getEventData(SegmentationTrackerConstants::CATALYST_DISABLED_EVENT)->count, 1);
    EXPECT_DOUBLE_EQ(manager->getEventData(SegmentationTrackerConstants::CATALYST_DISABLED_EVENT)->total, 4.0);
    system.globalParams.enableCatalystSgemmTuning = true;
    track(parametersWith({{"people", system}}));
    EXPECT_EQ(manager->getEventData(SegmentationTrackerConstants::CATALYST_ENABLED_EVENT)->count, 1);
    EXPECT_EQ(AnalyticsManager::getEventName(SegmentationTrackerConstants::CATALYST_ENABLED_EVENT),
              "BV::Tracker::Segmentation::TrackCatalystEnabled");
}

// An asynchronous system's first frames have no mask: its all-zero stand-in would hide the
// whole picture, so no image is handed on until the first prediction has finished.
TEST_F(SegmentationTrackerTest, NoMaskImageBeforeTheSystemsFirstPrediction) {
    make();
    record->noMaskYet = true;
    TrackingData& before = track(parametersWith({{"people", people()}}));
    EXPECT_EQ(before.segmentationTrackerData->segmentedMasks.at("people").at("person").image, nullptr);
    record->noMaskYet = false;
    TrackingData& after = track(parametersWith({{"people", people()}}));
    ASSERT_NE(after.segmentationTrackerData->segmentedMasks.at("people").at("person").image, nullptr);
    EXPECT_EQ(after.segmentationTrackerData->segmentedMasks.at("people").at("person").image->data[0], 6);
}

TEST_F(SegmentationTrackerTest, DeviceInfoIsValidOnlyWithMotionAndACameraAndKeepsItsLastValues) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    Frame moving;
    moving.data.deviceMotionTrackingData.isDataAvailable = true;
    moving.data.deviceMotionTrackingData.rotationMatrix = glm::mat3(2.0f);
    moving.data.cameraInfo.setType(CameraType::Front);
    track(parameters, moving);
    EXPECT_TRUE(record->device.valid);
    EXPECT_TRUE(record->device.isFrontCamera);
    EXPECT_EQ(record->device.rotation[0], 2.0f);
    EXPECT_EQ(record->device.rotation[4], 2.0f);
    Frame noCamera;
    noCamera.data.deviceMotionTrackingData.isDataAvailable = true;
    track(parameters, noCamera);
    EXPECT_FALSE(record->device.valid);
    EXPECT_TRUE(record->device.isFrontCamera);
    EXPECT_EQ(record->device.rotation[8], 2.0f);
}

TEST_F(SegmentationTrackerTest, PortraitInterpolationGetsTheFirstFacesOuterLandmarksOnlyWhenTheyExist) {
    make();
    auto system = people();
    system.globalParams.faceLandmarksPortraitInterpolationEnabled = true;
    const auto parameters = parametersWith({{"people", system}});
    track(parameters);
    EXPECT_EQ(record->landmarks[0], glm::vec2(0.0f));

    TrackingData previous;
    Landmarks& face = previous.faceTrackingData.faceLandmarks.emplace_back();
    face.size = {200, 100};
    face.points.assign(16, glm::vec2(10.0f, 10.0f));  // one short of point 16
    Frame second;
    track(parameters, second, &previous);
    EXPECT_EQ(record->landmarks[1], glm::vec2(0.0f));

    face.points.assign(17, glm::vec2(0.0f));
    face.points[0] = {50.0f, 25.0f};
    face.points[16] = {150.0f, 75.0f};
    Frame third;
    track(parameters, third, &previous);
    EXPECT_EQ(record->landmarks[0], glm::vec2(0.25f, 0.25f));  // (vertical, horizontal)
    EXPECT_EQ(record->landmarks[1], glm::vec2(0.75f, 0.75f));
    EXPECT_EQ(record->landmarkCalls, 3);

    face.size = {0, 100};  // no picture to scale by: no landmarks rather than infinities
    Frame fourth;
    track(parameters, fourth, &previous);
    EXPECT_EQ(record->landmarks[0], glm::vec2(0.0f));
    EXPECT_EQ(record->landmarks[1], glm::vec2(0.0f));
}

TEST_F(SegmentationTrackerTest, AFrameNoConverterTakesIsRefusedWithItsOwnError) {
    make();
    Frame red(64, 48, BV::ColorSpace::Red);
    try {
        track(parametersWith({{"people", people()}}), red);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "[Segmentation] No converter from the frame's colour space to RGBA");
    }
}

class FakePlatform final : public PlatformTrackingDelegate {
public:
    bool startSession(void*, void*, void*, std::uint8_t, std::uint32_t) override { return false; }
    bool updateSession(std::uint32_t, void*) override { return false; }
    bool pauseSession() override { return false; }
    bool isTrackingSupported(std::uint32_t requirement) override {
        return supported && requirement == TrackingRequirement::SEGMENTATION;
    }
    bool fillTrackingData(void*) override { return false; }
    bool fillCameraData(void*) override { return false; }
    void frameTracked() override {}
    bool isWorldTrackingSupported() override { return false; }
    bool resetSession(std::uint32_t) override { return false; }
    std::uint32_t addAnchor(void*, std::uint32_t) override { return 0; }
    void removeAnchor(std::uint32_t) override {}
    WorldTrackingCapabilities getWorldTrackingCapabilities() override { return {}; }
    RaycastResult raycast(const RaycastParams&) override { return std::nullopt; }
    void startTracking(std::uint32_t, const TrackingParameters&) override { ++starts; }
    void track(TrackingData* data, const ImageObjC*, const TrackingParameters&, bool, std::uint32_t) override {
        ++frames;
        data->segmentationTrackerData->platformMasks["portrait"].maskPercentage = 0.5f;
    }
    void endTracking(std::uint32_t) override { ++ends; }

    bool supported = true;
    int starts = 0;
    int frames = 0;
    int ends = 0;
};

TEST_F(SegmentationTrackerTest, ThePlatformPathStartsOnceFillsPlatformMasksAndEnds) {
    make();
    auto platform = std::make_shared<FakePlatform>();
    tracker->setPlatformTrackingDelegate(platform);
    tracker->endTracking();
    EXPECT_EQ(platform->ends, 0);
    auto parameters = parametersWith({{"people", people()}});
    parameters.segmentationParameters->platformSegmentationEnabled = true;
    track(parameters);
    TrackingData& second = track(parameters);
    EXPECT_EQ(platform->starts, 1);
    EXPECT_EQ(platform->frames, 2);
    EXPECT_EQ(second.segmentationTrackerData->platformMasks.at("portrait").maskPercentage, 0.5f);
    EXPECT_TRUE(second.segmentationTrackerData->segmentedMasks.contains("people"));
    tracker->endTracking();
    EXPECT_EQ(platform->ends, 1);

    auto unsupported = std::make_shared<FakePlatform>();
    unsupported->supported = false;
    tracker->setPlatformTrackingDelegate(unsupported);
    track(parameters);
    EXPECT_EQ(unsupported->starts + unsupported->frames, 0);
}

TEST_F(SegmentationTrackerTest, BgraAndGreyFramesReachTheSystemAsBgrAndGrey) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    for (const BV::ColorSpace colorSpace : {BV::ColorSpace::BGRA, BV::ColorSpace::Grayscale, BV::ColorSpace::RGBA}) {
        Frame frame(64, 48, colorSpace);
        TrackingData& data = track(parameters, frame);
        EXPECT_TRUE(data.segmentationTrackerData->segmentedMasks.contains("people"));
    }
    EXPECT_EQ(record->updates, 3);  // the fake refuses anything but BGR and grey
    EXPECT_EQ(tracker->getSupportedColorspaces(parameters), (Tracking::ColorSpaceSet{BV::ColorSpace::RGBY}));
    EXPECT_TRUE(tracker->shouldRunAsync());
    EXPECT_EQ(tracker->getOptionalDependencies(),
              TrackingRequirement::CAMERA_INFO | TrackingRequirement::DEVICE_MOTION);
}

}  // namespace
}  // namespace BV::Tracking::Segmentation
