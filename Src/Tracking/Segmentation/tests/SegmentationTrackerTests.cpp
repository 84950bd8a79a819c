/*
 * Drives the Tracker frame by frame with real segmentation systems that run a small test network
 * from a temporary folder. The fixture puts the tracker on a ManualPool, which runs tasks at once
 * or holds them until runPending, so a test decides when systems are created and released. track
 * leaves its results in the frame's own TrackingData, while systemOf and implOf reach the system
 * behind a key to inspect it or to leave a mark in it. parametersWith asks for synchronous loading
 * unless told otherwise. WatchingPool and FakePlatform take the place of the pool and of the
 * host's delegate where a test has to observe them.
 */
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Segmentation/SegmentationTracker.h"
#include "Src/Tracking/Segmentation/internal/TrackerInspection.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "Src/Tracking/tests/ManualThreadPool.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/OE/Segmentation/testing/SystemTestAccess.h"
#include "src/OE/cnn-segmentation/testing/SegmentationTestModel.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace BV::Tracking::Segmentation {
namespace {

using OE::Segmentation::Testing::implOf;
using Tracking::Testing::ManualPool;
using SystemPtr = std::shared_ptr<OE::Segmentation::System>;

// The test network paints a pixel's red channel as "sky", its blue one as "hair" and black as
// "background"; a model folder without its network gives a system that never becomes available.
std::string writeModel(const QuorTesting::TempFolder& folder, const std::string& name, bool withNetwork = true) {
    folder.write(name + "/config.json", R"({"label_file": "labels.json", "model_file": "net.dnn", "model_name": "red",
        "image_mean": [127, 127, 127], "image_scale": 1.0, "crop_point": [4, 4], "input_size_factor": 8,
        "model_input_size_sync_ios": [96, 96, 96, 96], "model_input_size_async_ios": [96, 96, 96, 96]})");
    folder.write(name + "/labels.json", R"({"background": 0, "hair": 1, "face": 2, "sky": 3})");
    if (withNetwork)
        folder.write(name + "/net.dnn", seg::testing::segmentationTestModel("data", "prob"));
    // The same name gives the same path, which is why repeated people() calls within a test do not
    // look like a change of model.
    return folder.file(name + "/config.json");
}

// A frame red (`red`) on its left half, black on its right.
struct Frame {
    // Only the red bytes are written below, so the rest of the picture relies on the image
    // starting out as zeros.
    explicit Frame(int width = 64, int height = 48, BV::ColorSpace colorSpace = BV::ColorSpace::RGBY,
                   unsigned char red = 230)
        : image(width, height, colorSpace, true) {
        // These formats have one byte per pixel; the loop below steps by four and would write
        // outside their rows. Such a frame stays black.
        if (colorSpace == BV::ColorSpace::Grayscale || colorSpace == BV::ColorSpace::Red)
            return;
        // BGRA keeps red in its third byte, the other four-byte formats used here in their first.
        // In a frame 64 wide the loop then fills columns 0 to 31.
        const int channel = colorSpace == BV::ColorSpace::BGRA ? 2 : 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x)
                image.data[y * image.bytesPerRow + x * 4 + channel] = red;
    }
    ImageObjC image;
    TrackingData data;
};

// Each call builds a table of its own, so two frames given equal settings share no pointer and the
// tracker has to compare contents. Loading mode 0 makes the system within the frame; without it
// the default applies, which loads on the pool.
TrackingParameters parametersWith(TrackerParams::Systems systems, bool sync = true) {
    TrackingParameters parameters;
    parameters.segmentationParameters->systemParameters = std::make_shared<TrackerParams::Systems>(std::move(systems));
    if (sync)
        parameters.segmentationParameters->trackerOptions.loadingMode = 0;
    return parameters;
}

// Each update leaves one timing sample, so their number tells how often the system was updated.
std::size_t updatesOf(const SystemPtr& system) { return system->GetPerformanceMetrics().update.samples.size(); }

class SegmentationTrackerTest : public ::testing::Test {
protected:
    // Inline, a task has finished when track returns; otherwise it waits for runPending. A second
    // call replaces pool and tracker, so no system carries over from one case of a loop to the
    // next.
    void make(bool runInline = true) {
        pool = ManualPool::create(runInline);
        tracker = TrackerInspection::withPool(pool);
    }
    // Sky and hair of the test network, the system predicting within its update.
    TrackerParams::SystemParameters people(const std::string& model = "people") {
        TrackerParams::SystemParameters system;
        system.configPath = writeModel(folder, model);
        // With the prediction made inside update, the masks belong to the frame just tracked and
        // need no waiting. Optical flow is off as well, so a mask depends on that frame alone.
        system.globalParams.runSystemAsync = false;
        system.globalParams.opticalFlowEnabled = false;
        system.globalParams.opticalFlowSkippingEnabled = false;
        system.maskParameters["sky"].cutSkyBelowHorizonEnabled = false;
        system.maskParameters["sky"].skyHoleFillingEnabled = false;
        // A label needs an entry in this table to be registered, even if all its settings are the
        // defaults.
        system.maskParameters["hair"] = MaskParameters{};
        return system;
    }
    // The returned reference points into `frame` and lasts only as long as it does.
    TrackingData& track(const TrackingParameters& parameters, Frame& frame, const TrackingData* previous = nullptr) {
        tracker->track(&frame.image, nullptr, previous, &frame.data, parameters);
        return frame.data;
    }
    TrackingData& track(const TrackingParameters& parameters) {
        // Frames are held by pointer, so the references handed out stay valid when the vector
        // grows. They also keep their records, and with them their mask images, until the test
        // ends.
        frames.push_back(std::make_unique<Frame>());
        return track(parameters, *frames.back());
    }
    SystemPtr systemOf(const std::string& key) { return TrackerInspection::system(*tracker, key); }

    // Members are destroyed from the last to the first: the frames, the tracker and the pool go
    // before the folder, so the model files outlast the tracker that loaded them.
    QuorTesting::TempFolder folder;
    std::shared_ptr<ManualPool> pool;
    std::unique_ptr<Tracker> tracker;
    std::vector<std::unique_ptr<Frame>> frames;
};

TEST_F(SegmentationTrackerTest, SynchronousLoadingGivesMasksOnTheFirstFrameFromTheConfiguredFolder) {
    make();
    TrackingData& data = track(parametersWith({{"people", people()}}));
    const SystemPtr system = systemOf("people");
    ASSERT_NE(system, nullptr);
    const auto& made = implOf(*system).globalParams;
    EXPECT_EQ(made.imageWidth, 64);
    EXPECT_EQ(made.imageHeight, 48);
    EXPECT_EQ(made.inputSizeIndex, 3);
    EXPECT_FALSE(made.guidedFilterUsed);
    EXPECT_EQ(implOf(*system).maskParams.size(), 2u);
    EXPECT_TRUE(implOf(*system).maskParams.contains("sky"));
    // One update already: the frame that creates the system also runs it, which is what puts masks
    // on the first frame.
    EXPECT_EQ(updatesOf(system), 1u);
    const auto& segmentation = *data.segmentationTrackerData;
    EXPECT_TRUE(segmentation.systemAvailability.at("people"));
    const auto& masks = segmentation.segmentedMasks.at("people");
    ASSERT_EQ(masks.size(), 2u);
    const auto& sky = masks.at("sky");
    ASSERT_NE(sky.image, nullptr);
    EXPECT_EQ(sky.image->colorSpace, BV::ColorSpace::Grayscale);
    const auto [inputWidth, inputHeight] = system->GetSystemInputSize();
    EXPECT_EQ(sky.image->width, inputWidth);
    EXPECT_EQ(sky.image->height, inputHeight);
    // The middle row, read at one eighth and seven eighths of the width. The red half ends at the
    // centre, so both columns lie well away from the edge: in a mask 96 wide they are 12 and 84,
    // with the edge at 48.
    const auto* row = sky.image->data + (sky.image->height / 2) * sky.image->bytesPerRow;
    EXPECT_GT(row[sky.image->width / 8], 128);
    EXPECT_LT(row[sky.image->width * 7 / 8], 64);
    EXPECT_FALSE(sky.maskFlag);
    EXPECT_EQ(sky.maskPercentage, 0.0f);  // not asked for
}

TEST_F(SegmentationTrackerTest, AMaskImageNoRecordHoldsIsRefilledAndAHeldOneIsLeftAlone) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    // Fetches the pointer itself, so the test can tell a refilled image from a new one.
    const auto sky = [](Frame& frame) {
        return frame.data.segmentationTrackerData->segmentedMasks.at("people").at("sky").image;
    };
    Frame first;
    track(parameters, first);
    std::shared_ptr<ImageObjC> held = sky(first);
    ASSERT_NE(held, nullptr);
    const unsigned char* pixels = held->data;
    // The top left pixel lies in the red half, so it is high now and has to turn low once the
    // image is refilled from a black frame.
    const unsigned char red = held->data[0];
    ASSERT_GT(red, 128);

    // The frame's record is gone, the image still held by a reader: the next frame
    // (black) gets another image, the held one keeps its mask.
    first.data.segmentationTrackerData.reset();
    Frame black(64, 48, BV::ColorSpace::RGBY, 0);
    track(parameters, black);
    EXPECT_NE(sky(black), held);
    EXPECT_LT(sky(black)->data[0], 64);
    EXPECT_EQ(held->data[0], red);

    // Let go of: kept by the tracker, and refilled in place with the new mask.
    const std::weak_ptr<ImageObjC> kept = held;
    held.reset();
    EXPECT_FALSE(kept.expired());
    // With this record gone as well, no frame holds a mask image any more, and the next one can be
    // written into memory that already exists.
    black.data.segmentationTrackerData.reset();
    Frame again(64, 48, BV::ColorSpace::RGBY, 0);
    track(parameters, again);
    EXPECT_TRUE(sky(again) == kept.lock());
    // The pixel address is unchanged too, so the buffer was reused and not only the object around
    // it.
    EXPECT_EQ(sky(again)->data, pixels);
    EXPECT_LT(sky(again)->data[0], 64);
}

TEST_F(SegmentationTrackerTest, AsynchronousLoadingKeepsTheKeyPendingUntilTheCreationIsCollected) {
    make(false);
    const auto parameters = parametersWith({{"people", people()}}, false);
    TrackingData& first = track(parameters);
    // The key is listed as unavailable, not left out: at() would throw if it were missing.
    EXPECT_FALSE(first.segmentationTrackerData->systemAvailability.at("people"));
    EXPECT_TRUE(first.segmentationTrackerData->segmentedMasks.empty());
    TrackingData& stillRunning = track(parameters);
    EXPECT_TRUE(stillRunning.segmentationTrackerData->segmentedMasks.empty());
    // Still a single task after two frames, so a pending creation is not queued a second time.
    EXPECT_EQ(pool->pendingCount(), 1u);
    pool->runPending();
    // The pool has made the system by now, but the tracker picks it up only when a frame comes,
    // and that frame already gets masks.
    TrackingData& collected = track(parameters);
    EXPECT_TRUE(collected.segmentationTrackerData->systemAvailability.at("people"));
    EXPECT_EQ(collected.segmentationTrackerData->segmentedMasks.at("people").size(), 2u);
    EXPECT_EQ(pool->pendingCount(), 0u);
}

// A system registers its labels again only when asked: a mark left in its registered
// parameters shows whether the frame replaced them.
TEST_F(SegmentationTrackerTest, OnlyTheListedChangesCreateTheSystemAgain) {
    // `created` expects another system object, `registered` expects the mark to be gone. A new
    // system has no mark, so the first implies the second; the pre-threshold case is the one that
    // registers again on the same system.
    struct Case {
        const char* change;
        std::function<void(TrackerParams::SystemParameters&)> apply;
        bool created;
        bool registered;
    };
    const Case cases[] = {
        {"tuning", [](auto& s) { s.globalParams.enableCatalystSgemmTuning = true; }, false, false},
        {"edge clamp", [](auto& s) { s.globalParams.clampBackgroundToEdgeRows = 0.5f; }, false, false},
        {"skipping", [](auto& s) { s.globalParams.opticalFlowSkippingEnabled = true; }, false, false},
        {"pre-threshold", [](auto& s) { s.maskParameters["hair"].guidedFilterPreThreshold = 10; }, false, true},
        {"added label", [](auto& s) { s.maskParameters["face"] = MaskParameters{}; }, true, true},
        {"model", [this](auto& s) { s.configPath = writeModel(folder, "other"); }, true, true},
        {"optical flow", [](auto& s) { s.globalParams.opticalFlowEnabled = true; }, true, true},
        {"smoothing", [](auto& s) { s.globalParams.temporalSmoothingOF = 0.5f; }, true, true},
    };
    // A value that no case sets, so finding it means the label's parameters were left as they
    // were.
    constexpr int MARK = 999;
    for (const Case& c : cases) {
        make();
        track(parametersWith({{"people", people()}}));
        // Held until the end of the case: while it lives, a new system cannot get its address, so
        // comparing the pointers is reliable.
        const SystemPtr first = systemOf("people");
        ASSERT_NE(first, nullptr) << c.change;
        implOf(*first).maskParams.at("hair").guidedFilterPreThreshold = MARK;
        // The control step: equal settings from a freshly built table must change nothing, or the
        // result of the changed frame would prove nothing.
        TrackingData& same = track(parametersWith({{"people", people()}}));
        ASSERT_EQ(implOf(*first).maskParams.at("hair").guidedFilterPreThreshold, MARK) << c.change;
        ASSERT_TRUE(same.segmentationTrackerData->systemAvailability.at("people")) << c.change;
        auto changed = people();
        c.apply(changed);
        TrackingData& data = track(parametersWith({{"people", changed}}));
        const SystemPtr now = systemOf("people");
        ASSERT_NE(now, nullptr) << c.change;
        EXPECT_EQ(now != first, c.created) << c.change;
        EXPECT_EQ(implOf(*now).maskParams.at("hair").guidedFilterPreThreshold != MARK, c.registered) << c.change;
        EXPECT_TRUE(data.segmentationTrackerData->systemAvailability.at("people")) << c.change;
    }
}

TEST_F(SegmentationTrackerTest, ANewFrameSizeOrAQuarterTurnCreatesTheSystemForTheUprightSize) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    Frame wide(128, 48);
    track(parameters, wide);
    const SystemPtr first = systemOf("people");
    Frame turned(128, 48);
    // One quarter turn makes the 128 by 48 picture 48 by 128 when upright, and the system has to
    // be made for that size, not for the stored one.
    turned.data.cameraInfo.setInputTransform(RectTransform{1});
    track(parameters, turned);
    const SystemPtr upright = systemOf("people");
    EXPECT_NE(upright, first);
    EXPECT_EQ(implOf(*upright).globalParams.imageWidth, 48);
    EXPECT_EQ(implOf(*upright).globalParams.imageHeight, 128);
    const auto [inputWidth, inputHeight] = upright->GetSystemInputSize();
    // The network's own input follows the turn as well: it is now taller than wide.
    EXPECT_LT(inputWidth, inputHeight);
    EXPECT_TRUE(turned.data.segmentationTrackerData->segmentedMasks.contains("people"));
    Frame square(64, 64);
    track(parameters, square);
    EXPECT_NE(systemOf("people"), upright);
    EXPECT_EQ(implOf(*systemOf("people")).globalParams.imageWidth, 64);
}

TEST_F(SegmentationTrackerTest, KeysThatLeaveTheParametersLoseTheirSystemAndNoTableDropsAll) {
    make();
    // Kept in a variable so that all the tables name the same sky settings, and the only
    // difference between frames is whether "people" is listed.
    const auto sky = people("sky");
    const auto both = parametersWith({{"people", people()}, {"sky", sky}});
    track(both);
    const SystemPtr firstPeople = systemOf("people");
    const SystemPtr firstSky = systemOf("sky");
    ASSERT_NE(firstPeople, nullptr);
    ASSERT_NE(firstSky, nullptr);
    TrackingData& onlySky = track(parametersWith({{"sky", sky}}));
    EXPECT_FALSE(onlySky.segmentationTrackerData->segmentedMasks.contains("people"));
    EXPECT_TRUE(onlySky.segmentationTrackerData->segmentedMasks.contains("sky"));
    EXPECT_EQ(systemOf("people"), nullptr);
    track(both);
    EXPECT_NE(systemOf("people"), firstPeople);  // people again, sky kept
    EXPECT_EQ(systemOf("sky"), firstSky);
    // A frame handed on without its picture still lets a departed key go, and writes nothing.
    Frame noPicture;
    noPicture.data.segmentationTrackerData->segmentedMasks["old"]["mask"] = {};
    // No image is passed at all. The systems are still matched against the table, while the record
    // must keep the "old" entry put there above, because there is nothing to segment.
    tracker->track(nullptr, nullptr, nullptr, &noPicture.data, parametersWith({{"sky", sky}}));
    EXPECT_EQ(systemOf("people"), nullptr);
    EXPECT_EQ(systemOf("sky"), firstSky);
    EXPECT_TRUE(noPicture.data.segmentationTrackerData->segmentedMasks.contains("old"));
    track(both);

    Frame untouched;
    untouched.data.segmentationTrackerData->segmentedMasks["old"]["mask"] = {};
    // Default parameters carry no table of systems: the systems are dropped, but the frame's
    // record is not cleared.
    track(TrackingParameters{}, untouched);
    EXPECT_TRUE(untouched.data.segmentationTrackerData->segmentedMasks.contains("old"));
    EXPECT_EQ(systemOf("sky"), nullptr);
    track(both);
    // firstSky is still held here, so a different pointer does mean that a new system was made.
    EXPECT_NE(systemOf("sky"), firstSky);
}

// A system's teardown is long (its network, its filters' buffers): one the tracker lets go of
// (a key leaving, a new frame size, no table, the tracker's end) is released on the pool.
TEST_F(SegmentationTrackerTest, SystemsLetGoOfAreReleasedOnThePool) {
    make(false);
    const auto both = parametersWith({{"people", people()}, {"sky", people("sky")}}, false);
    const auto onlySky = parametersWith({{"sky", people("sky")}}, false);
    // Made on the pool, then collected by the next frame.
    const auto collect = [&](const TrackingParameters& parameters) {
        // The first frame queues the creation, runPending carries it out and the second frame
        // collects it. The availability is returned by value.
        track(parameters);
        pool->runPending();
        return track(parameters).segmentationTrackerData->systemAvailability;
    };
    EXPECT_TRUE(collect(both).at("people"));
    // Weak, so that the test does not prolong the life it measures. From here on `people` names
    // this variable and hides the fixture's function, which is why the tables are built further
    // up.
    std::weak_ptr<OE::Segmentation::System> people = systemOf("people");
    std::weak_ptr<OE::Segmentation::System> sky = systemOf("sky");
    ASSERT_FALSE(people.expired() || sky.expired());

    track(onlySky);
    // Already out of the table but not yet destroyed: the release is a task waiting on the pool.
    EXPECT_FALSE(people.expired());
    pool->runPending();
    EXPECT_TRUE(people.expired());

    Frame larger(80, 48);
    track(onlySky, larger);  // sky's made again for the new size
    EXPECT_FALSE(sky.expired());
    // Runs two kinds of work, the creation for the new size and the release of the old system. The
    // frame after it collects the new one.
    pool->runPending();
    EXPECT_TRUE(sky.expired());
    track(onlySky, larger);
    sky = systemOf("sky");
    ASSERT_FALSE(sky.expired());

    Frame none;
    track(TrackingParameters{}, none);
    EXPECT_FALSE(sky.expired());
    pool->runPending();
    EXPECT_TRUE(sky.expired());

    collect(both);
    people = systemOf("people");
    sky = systemOf("sky");
    ASSERT_FALSE(people.expired() || sky.expired());
    // Ending the tracker queues the releases instead of running them, so the pool has to outlive
    // the tracker; the fixture's own pointer keeps it for the runPending that follows.
    tracker.reset();
    EXPECT_FALSE(people.expired() || sky.expired());
    pool->runPending();
    EXPECT_TRUE(people.expired() && sky.expired());
}

// A pool that runs its tasks at once and notes whether the watched system ended within one.
class WatchingPool final : public Threading::ThreadPool {
public:
    // Deletion goes through ThreadPool::deleter, so the pointer is built with that as its deleter
    // instead of by make_shared.
    static std::shared_ptr<WatchingPool> create() {
        return std::shared_ptr<WatchingPool>(new WatchingPool,
                                             [](WatchingPool* p) { Threading::ThreadPool::deleter(p); });
    }
    std::weak_ptr<OE::Segmentation::System> watched;
    bool endedInATask = false;

protected:
    void runAsyncImpl(Threading::Task task) override {
        // Looked at before and after the task, so only a task during which the system ended
        // counts. Once set, endedInATask stays set, whatever tasks follow.
        const bool alive = !watched.expired();
        task();
        endedInATask = endedInATask || (alive && watched.expired());
    }
    // The delay is ignored: a postponed task runs at once and is watched like the others.
    void runAsyncAfterImpl(double, Threading::Task task) override { runAsyncImpl(std::move(task)); }
    // Runs the task without watching it, so a system that ended in a synchronous task would not
    // count as released by an asynchronous one.
    void runSyncImpl(Threading::Task task) override { task(); }
    void runAsyncBatchImpl(std::vector<Threading::Task> tasks) override {
        for (auto& task : tasks)
            runAsyncImpl(std::move(task));
    }
    // Requires an object made with new, as create does.
    void deleteImpl() override { delete this; }
};

// Made again within the frame for a new size: the old system is let go of on the pool too,
// not by the frame that found it.
TEST_F(SegmentationTrackerTest, ASystemMadeAgainWithinTheFrameIsLetGoOfOnThePool) {
    auto watching = WatchingPool::create();
    tracker = TrackerInspection::withPool(watching);
    const auto parameters = parametersWith({{"people", people()}});
    track(parameters);
    // Can be set only now, since the system comes into being with the first frame.
    watching->watched = systemOf("people");
    ASSERT_FALSE(watching->watched.expired());
    Frame larger(80, 48);
    track(parameters, larger);
    EXPECT_TRUE(watching->watched.expired());
    // Expiry alone would also hold if the frame had dropped the last reference itself; this flag
    // shows that it happened inside a pool task.
    EXPECT_TRUE(watching->endedInATask);
    EXPECT_TRUE(larger.data.segmentationTrackerData->systemAvailability.at("people"));
}

// A model folder without its network: the creation throws, which is logged once, and the key
// gets no system for that model until the lens names another.
TEST_F(SegmentationTrackerTest, AFailingCreationIsLoggedOnceAndNotRetriedForTheSameModel) {
    make();
    auto broken = people();
    // Everything but the network file is written, so the configuration can be read and the
    // creation fails later.
    broken.configPath = writeModel(folder, "broken", false);
    BV::Testing::LogCapture log;
    // Three frames with the same path, since a single one could not show that the failure is
    // remembered.
    for (int i = 0; i < 3; ++i) {
        TrackingData& data = track(parametersWith({{"people", broken}}));
        EXPECT_FALSE(data.segmentationTrackerData->systemAvailability.at("people"));
        EXPECT_TRUE(data.segmentationTrackerData->segmentedMasks.empty());
        EXPECT_EQ(systemOf("people"), nullptr);
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                // The wording is part of the test: a changed message would make
                                // the count 0.
                                return line.find("The system 'people' could not be created") != std::string::npos;
                            }),
              1);
    // A different model path under the same key is enough for another attempt, even though the key
    // failed before.
    TrackingData& fixed = track(parametersWith({{"people", people()}}));
    EXPECT_TRUE(fixed.segmentationTrackerData->systemAvailability.at("people"));
    EXPECT_NE(systemOf("people"), nullptr);
}

// A configuration that cannot be read gives a system that stays unavailable: never updated,
// and no masks for its key. (It serves no input size, so each frame makes it again.)
TEST_F(SegmentationTrackerTest, AnUnloadableModelStaysUnavailableAndGivesNoMasks) {
    make();
    auto unreadable = people();
    // Writes a complete model first and then spoils only its configuration, so that nothing else
    // can be the cause.
    unreadable.configPath = writeModel(folder, "unreadable");
    folder.write("unreadable/config.json", "{ not json");
    const auto parameters = parametersWith({{"people", unreadable}});
    for (int i = 0; i < 3; ++i) {
        TrackingData& data = track(parameters);
        EXPECT_FALSE(data.segmentationTrackerData->systemAvailability.at("people"));
        EXPECT_FALSE(data.segmentationTrackerData->segmentedMasks.contains("people"));
        const SystemPtr system = systemOf("people");
        // Unlike a creation that throws, this leaves a system object in place, which only reports
        // itself unavailable.
        ASSERT_NE(system, nullptr);
        EXPECT_FALSE(system->IsSystemAvailable());
        EXPECT_EQ(updatesOf(system), 0u);
    }
}

TEST_F(SegmentationTrackerTest, PercentagesOnlyWhereAskedAndTheUpdateTimeGoesToTheTuningEvent) {
    make();
    auto manager = std::make_shared<AnalyticsManager>();
    tracker->setAnalyticsManager(manager);
    auto system = people();
    // Only sky asks for its percentage; hair stays at 0.0 and shows that the setting counts per
    // label.
    system.maskParameters["sky"].maskPercentageEnabled = true;
    TrackingData& data = track(parametersWith({{"people", system}}));
    // Half the picture is red, hence 0.5. The tolerance leaves room for the soft edge between the
    // halves.
    EXPECT_NEAR(data.segmentationTrackerData->segmentedMasks.at("people").at("sky").maskPercentage, 0.5f, 0.08f);
    EXPECT_EQ(data.segmentationTrackerData->segmentedMasks.at("people").at("hair").maskPercentage, 0.0f);
    const auto* disabled = manager->getEventData(SegmentationTrackerConstants::CATALYST_DISABLED_EVENT);
    ASSERT_NE(disabled, nullptr);
    EXPECT_EQ(disabled->count, 1);
    // The system measures in seconds and the event is in milliseconds, so an average of 0.004
    // would be reported as 4. After one update the average is that update's own time.
    EXPECT_DOUBLE_EQ(disabled->total, systemOf("people")->GetPerformanceMetrics().update.average() * 1000.0);
    EXPECT_GT(disabled->total, 0.0);
    // Tuning alone does not create the system again, but the update time now goes to the other
    // event, whose count therefore starts at 1.
    system.globalParams.enableCatalystSgemmTuning = true;
    track(parametersWith({{"people", system}}));
    ASSERT_NE(manager->getEventData(SegmentationTrackerConstants::CATALYST_ENABLED_EVENT), nullptr);
    EXPECT_EQ(manager->getEventData(SegmentationTrackerConstants::CATALYST_ENABLED_EVENT)->count, 1);
    EXPECT_EQ(AnalyticsManager::getEventName(SegmentationTrackerConstants::CATALYST_ENABLED_EVENT),
              "BV::Tracker::Segmentation::TrackCatalystEnabled");
}

// An asynchronous system's first frames have no mask: its all-zero stand-in would hide the
// whole picture, so no image is handed on until the first prediction has finished.
TEST_F(SegmentationTrackerTest, NoMaskImageBeforeTheSystemsFirstPrediction) {
    make();
    auto system = people();
    system.globalParams.runSystemAsync = true;
    const auto parameters = parametersWith({{"people", system}});
    TrackingData& before = track(parameters);
    EXPECT_TRUE(before.segmentationTrackerData->systemAvailability.at("people"));
    // The first frame's read comes before the worker's prediction unless the worker was
    // the faster: a mask on it means that prediction had completed.
    if (before.segmentationTrackerData->segmentedMasks.at("people").at("sky").image) {
        EXPECT_EQ(implOf(*systemOf("people")).state.load(), OE::Segmentation::SegmentationConstants::STATE_FINISHED);
    }
    // The prediction runs on the system's worker and the next update takes it.
    std::shared_ptr<ImageObjC> sky;
    // At most 2000 rounds of 5 ms, so about ten seconds of sleeping before the test gives up. Each
    // round has to track a frame, because a finished prediction is taken only by the next update.
    for (int i = 0; i < 2000 && !sky; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sky = track(parameters).segmentationTrackerData->segmentedMasks.at("people").at("sky").image;
    }
    ASSERT_NE(sky, nullptr);
    EXPECT_GT(sky->data[(sky->height / 2) * sky->bytesPerRow + sky->width / 8], 128);
}

TEST_F(SegmentationTrackerTest, DeviceInfoIsValidOnlyWithMotionAndACameraAndKeepsItsLastValues) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    Frame moving;
    moving.data.deviceMotionTrackingData.isDataAvailable = true;
    // A matrix with 2 on its diagonal and 0 elsewhere, so elements 0, 4 and 8 are 2 and element 1
    // is 0.
    moving.data.deviceMotionTrackingData.rotationMatrix = glm::mat3(2.0f);
    moving.data.cameraInfo.setType(CameraType::Front);
    track(parameters, moving);
    // A reference into the live system, which later frames change. It stays valid because neither
    // the size nor the settings change, so the system is not made again.
    const auto& device = implOf(*systemOf("people")).deviceInfo;
    EXPECT_TRUE(device.isValid);
    EXPECT_TRUE(device.isFrontCamera);
    EXPECT_EQ(device.rotation[0], 2.0f);
    EXPECT_EQ(device.rotation[4], 2.0f);
    EXPECT_EQ(device.rotation[1], 0.0f);
    Frame noCamera;
    // Motion is available but no camera type is set. The info turns invalid, while the camera side
    // and the rotation keep the values of the frame before instead of taking this frame's.
    noCamera.data.deviceMotionTrackingData.isDataAvailable = true;
    track(parameters, noCamera);
    EXPECT_FALSE(device.isValid);
    EXPECT_TRUE(device.isFrontCamera);
    EXPECT_EQ(device.rotation[8], 2.0f);
}

TEST_F(SegmentationTrackerTest, PortraitInterpolationGetsTheFirstFacesOuterLandmarksOnlyWhenTheyExist) {
    make();
    auto system = people();
    system.globalParams.runSystemAsync = true;
    system.globalParams.faceLandmarksPortraitInterpolationEnabled = true;
    const auto parameters = parametersWith({{"people", system}});
    // Each frame's hand-over replaces a mark left in the system.
    const cv::Point2f mark{-1.0f, -1.0f};
    const auto landmarksAfter = [&](Frame& frame, const TrackingData* previous) {
        // There is no system before the first frame, so nothing can be marked then. Later the mark
        // of -1 differs from the zeros expected without a face, so reading zeros proves that they
        // were handed over and not just left there.
        if (const SystemPtr made = systemOf("people")) {
            implOf(*made).faceLandmarks[0] = mark;
            implOf(*made).faceLandmarks[1] = mark;
        }
        track(parameters, frame, previous);
        const auto& impl = implOf(*systemOf("people"));
        return std::pair{impl.faceLandmarks[0], impl.faceLandmarks[1]};
    };
    Frame first;
    EXPECT_EQ(landmarksAfter(first, nullptr), (std::pair{cv::Point2f{}, cv::Point2f{}}));
    Frame noFace;
    TrackingData previous;
    EXPECT_EQ(landmarksAfter(noFace, &previous), (std::pair{cv::Point2f{}, cv::Point2f{}}));

    // The landmarks come from the record of the previous frame, not from the one being tracked.
    // The reference stays valid as long as no second face is added.
    Landmarks& face = previous.faceTrackingData.faceLandmarks.emplace_back();
    face.size = {200, 100};
    face.points.assign(16, glm::vec2(10.0f, 10.0f));  // one short of point 16
    Frame second;
    EXPECT_EQ(landmarksAfter(second, &previous), (std::pair{cv::Point2f{}, cv::Point2f{}}));

    face.points.assign(17, glm::vec2(0.0f));
    face.points[0] = {50.0f, 25.0f};
    // Scaled by the face's picture of 200 by 100: point 0 gives 50 / 200 and 25 / 100, both 0.25,
    // and point 16 gives 150 / 200 and 75 / 100, both 0.75.
    face.points[16] = {150.0f, 75.0f};
    Frame third;
    // (vertical, horizontal)
    EXPECT_EQ(landmarksAfter(third, &previous), (std::pair{cv::Point2f{0.25f, 0.25f}, cv::Point2f{0.75f, 0.75f}}));

    face.size = {0, 100};  // no picture to scale by: no landmarks rather than infinities
    Frame fourth;
    EXPECT_EQ(landmarksAfter(fourth, &previous), (std::pair{cv::Point2f{}, cv::Point2f{}}));
}

TEST_F(SegmentationTrackerTest, AFrameNoConverterTakesIsRefusedWithItsOwnError) {
    make();
    Frame red(64, 48, BV::ColorSpace::Red);
    try {
        track(parametersWith({{"people", people()}}), red);
        // Reached only if track returned normally, which must count as a failure.
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "[Segmentation] No converter from the frame's colour space to RGBA");
    }
}

// Stands in for the host: it supports segmentation alone, counts starts, frames and ends, and
// writes one platform mask into each frame it is given. The remaining methods answer with false or
// empty values.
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
        // Written straight into the frame's record, where the test looks for it after track
        // returns.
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
    // Nothing has been started yet, so this end must not reach the delegate.
    tracker->endTracking();
    EXPECT_EQ(platform->ends, 0);
    auto parameters = parametersWith({{"people", people()}});
    parameters.segmentationParameters->platformSegmentationEnabled = true;
    track(parameters);
    TrackingData& second = track(parameters);
    // One start for two frames: the session is opened by the first frame and kept for the second.
    EXPECT_EQ(platform->starts, 1);
    EXPECT_EQ(platform->frames, 2);
    EXPECT_EQ(second.segmentationTrackerData->platformMasks.at("portrait").maskPercentage, 0.5f);
    // The platform's masks come in addition to those of the tracker's own systems, not instead of
    // them.
    EXPECT_TRUE(second.segmentationTrackerData->segmentedMasks.contains("people"));
    tracker->endTracking();
    EXPECT_EQ(platform->ends, 1);

    auto unsupported = std::make_shared<FakePlatform>();
    unsupported->supported = false;
    tracker->setPlatformTrackingDelegate(unsupported);
    track(parameters);
    // Neither counter can go below zero, so a sum of 0 means that neither method was called.
    EXPECT_EQ(unsupported->starts + unsupported->frames, 0);
}

TEST_F(SegmentationTrackerTest, BgraAndGreyFramesReachTheSystemAsBgrAndGrey) {
    make();
    const auto parameters = parametersWith({{"people", people()}});
    // BGRA and RGBA hold the same picture with red and blue swapped in memory. If the conversion
    // mixed them up, the left half would reach the network as blue, which it paints as "hair", and
    // the sky mask would be low there.
    for (const BV::ColorSpace colorSpace : {BV::ColorSpace::BGRA, BV::ColorSpace::Grayscale, BV::ColorSpace::RGBA}) {
        Frame frame(64, 48, colorSpace);
        TrackingData& data = track(parameters, frame);
        const auto& sky = data.segmentationTrackerData->segmentedMasks.at("people").at("sky").image;
        ASSERT_NE(sky, nullptr);
        // The red half is sky in either channel order; a grey frame has none.
        const unsigned char left = sky->data[(sky->height / 2) * sky->bytesPerRow + sky->width / 8];
        if (colorSpace == BV::ColorSpace::Grayscale)
            EXPECT_LT(left, 64);
        else
            EXPECT_GT(left, 128) << static_cast<int>(colorSpace);
    }
    // Three updates on one system: a change of colour space at the same size does not create it
    // again.
    EXPECT_EQ(updatesOf(systemOf("people")), 3u);
    // RGBY is the one format the tracker asks for, although the loop above shows that it converts
    // others as well.
    EXPECT_EQ(tracker->getSupportedColorspaces(parameters), (Tracking::ColorSpaceSet{BV::ColorSpace::RGBY}));
    EXPECT_TRUE(tracker->shouldRunAsync());
    EXPECT_EQ(tracker->getOptionalDependencies(), TrackingRequirement::DEVICE_MOTION);
}

}  // namespace
}  // namespace BV::Tracking::Segmentation
