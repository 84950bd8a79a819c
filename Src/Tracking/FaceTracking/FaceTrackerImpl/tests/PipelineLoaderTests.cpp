/*
 * Exercises PipelineLoader from reading a tracking description to compiling it for a frame's
 * parameters. Loading runs on a pool and is awaited or polled depending on the loading mode; a
 * successful load leaves a compiled pipeline that is dropped when the resources path or a
 * parameter that matters to compiling changes. The fixture's tests swap the description file in
 * one core resources folder shared by the whole program, so a good one is written before each of
 * them. Outcomes are read from return values, exceptions, counted events and captured log lines.
 */
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/PipelineLoader.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>

namespace BV::Tracking::Face {
namespace {

// Sessions from hint faces, under the names the landmark requirement asks for.
constexpr const char* DETECTOR_ONLY = R"(<DependencyGraph>
	<FaceDetectorStage Name="detector" MaxSessionCount="1" TrackingSession.DstShapeId="0" DependencyGraph.Output="FaceLandmarks68"/>
</DependencyGraph>)";
// Its landmark stage names a regressor that is not there: it never compiles.
constexpr const char* MISSING_REGRESSOR = R"(<DependencyGraph>
	<FaceDetectorStage Name="detector" MaxSessionCount="1" TrackingSession.DstShapeId="0" DependencyGraph.Output="faces"/>
	<TrackingStage Name="landmarks" RegressorPath="reg/missing.bin" TrackingSession.SrcShapeId="0" TrackingSession.DstShapeId="1"
		DependencyGraph.Output="FaceLandmarks68" DependencyGraph.DependsOn="faces"/>
</DependencyGraph>)";

// Loading mode 0 makes loadTrackingResources wait for the description; mode 2 makes it answer
// false until the description is there.
Parameters asking(Parameters::RequirementMask mask, std::uint8_t loadingMode) {
    Parameters parameters;
    parameters.requirementMask = mask;
    parameters.trackerOptions.loadingMode = loadingMode;
    return parameters;
}

// The engine's core resources are set once per program; the folder goes at its exit.
const QuorTesting::TempFolder& coreResources() {
    static const QuorTesting::TempFolder folder;
    static const bool installed = [] {
        Utils::setCoreResourcePath(folder.path());
        return true;
    }();
    (void)installed;
    return folder;
}

class PipelineLoaderTest : public ::testing::Test {
protected:
    // Tests overwrite this file or delete its folder, and the core folder outlives them, so each
    // one starts by putting the working description back.
    void SetUp() override { core_.write("TrackingData/Tracking.xml", DETECTOR_ONLY); }

    std::shared_ptr<PipelineLoader> makeLoader(std::shared_ptr<Threading::ThreadPool> pool = nullptr) {
        auto loader = std::make_shared<PipelineLoader>(cache_, nullptr, false, std::move(pool));
        loader->setAnalyticsManager(analytics_);
        return loader;
    }
    std::int32_t eventCount(const std::string& name) const {
        for (const auto& event : analytics_->getTrackingEventsVector())
            if (event.name == name)
                return event.count;
        return 0;
    }

    const QuorTesting::TempFolder& core_ = coreResources();
    std::shared_ptr<ObjectCache> cache_ = sharedObjectCache();
    // Google Test builds a new fixture for each test, so the event counts start from nothing every
    // time.
    std::shared_ptr<AnalyticsManager> analytics_ = std::make_shared<AnalyticsManager>();
};

TEST(PipelineResultNames, FollowTheEffectiveRequirementsLowestBitFirst) {
    struct Case {
        Parameters::RequirementMask active;
        Parameters::RequirementMask inactive;
        std::int32_t version;
        std::vector<std::string> names;
    };
    // Bits contribute in rising order and repeats are kept: 0x8 and 0x10 each bring their own
    // EyeLandmarks. Inactive bits count only beside an active one: 0x4 with inactive 0x80 adds
    // Eyeballs_V2, while 0x40 inactive on its own gives no names.
    const Case cases[] = {
        {0x1 | 0x40, 0, 3, {"FaceLandmarks68", "EyeLandmarks", "FaceMesh_V3"}},
        {0x8 | 0x10, 0, -1, {"Candide", "EyeLandmarks", "CandidePerspective", "EyeLandmarks"}},
        {0x2, 0, -1, {}},
        {0x200, 0, -1, {}},
        {0x0, 0x40, 2, {}},
        {0x4, 0x80, 2, {"EyeLandmarks", "Eyeballs_V2"}},
        {0x120, 0, 1, {"FaceMesh_V1", "Skull_V1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active);
        Parameters parameters;
        parameters.requirementMask = c.active;
        parameters.inactiveRequirementMask = c.inactive;
        parameters.faceMeshVersion = c.version;
        EXPECT_EQ(PipelineLoader::resultNames(parameters), c.names);
    }
}

TEST_F(PipelineLoaderTest, DefaultResourcesAreTheFolderElseTheArchive) {
    EXPECT_EQ(PipelineLoader::getDefaultTrackingDataPath(), Utils::getCoreResourcesPath() + "/TrackingData/");
    EXPECT_TRUE(makeLoader()->isUsingDefaultBundle());
    // With the folder gone the answer switches to the archive's path, although this test creates
    // no archive: the path is named without needing the file.
    std::filesystem::remove_all(core_.file("TrackingData"));
    EXPECT_EQ(PipelineLoader::getDefaultTrackingDataPath(),
              Utils::getCoreResourcesPath() + "/LiteTrackingData_cnn.lns");
}

TEST_F(PipelineLoaderTest, BlockingModeWaitsForTheDescriptionAndCompilesInTheFrame) {
    auto loader = makeLoader();
    const Parameters parameters = asking(0x1, 0);
    loader->updateTrackingParameters(parameters);
    // Mode 0 finishes reading and compiling inside this one call, so the pipeline can be checked
    // straight after it.
    EXPECT_TRUE(loader->loadTrackingResources(parameters));
    EXPECT_TRUE(static_cast<bool>(loader->compiledPipeline()));
    EXPECT_EQ(eventCount(PipelineEvents::DEFAULT_BUNDLE), 1);
}

TEST_F(PipelineLoaderTest, NonBlockingModeAnswersFalseUntilTheDescriptionHasLoaded) {
    // The description pool's one worker is held busy until the test lets it go.
    auto pool =
        Threading::ThreadPool::createThreadPool(1, "PipelineLoaderTest", Threading::ThreadPriority::Default, {});
    std::promise<void> release;
    // A shared future can be copied, which keeps the task copyable; the worker stays inside wait
    // until the promise is set, and the description load queues behind it.
    pool->runAsync([held = release.get_future().share()] { held.wait(); });
    auto loader = makeLoader(pool);
    const Parameters parameters = asking(0x1, 2);
    loader->updateTrackingParameters(parameters);
    EXPECT_FALSE(loader->loadTrackingResources(parameters));
    EXPECT_FALSE(loader->loadTrackingResources(parameters));
    EXPECT_TRUE(loader->context().graph.isNone());
    release.set_value();
    // Setting the promise only frees the worker; the load finishes some time later, so the call is
    // repeated until it reports true.
    EXPECT_TRUE(QuorTesting::eventually([&] { return loader->loadTrackingResources(parameters); }));
    EXPECT_FALSE(loader->context().graph.isNone());
}

// A loader dropped while its description waits for the pool waits for that load: the
// work never outlives the tracker (at the process's exit it would use what is torn down).
TEST_F(PipelineLoaderTest, ALoaderDroppedWhileItsDescriptionLoadsWaitsForTheLoad) {
    auto pool =
        Threading::ThreadPool::createThreadPool(1, "PipelineLoaderTest", Threading::ThreadPriority::Default, {});
    std::promise<void> release;
    pool->runAsync([held = release.get_future().share()] { held.wait(); });
    auto loader = makeLoader(pool);
    loader->initializeTrackingResourcesLoadingIntoCache();
    // Dropping the loader blocks, so it happens on a thread of its own while this one watches.
    auto dropped = std::async(std::launch::async, [&] { loader.reset(); });
    EXPECT_EQ(dropped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "dropped before its description was loaded";
    // The promise must be set before get: in the other order get would wait forever, since the
    // drop waits for the load and the load for this promise.
    release.set_value();
    // The other thread has finished once get returns, so reading loader below is no race.
    dropped.get();
    EXPECT_EQ(loader, nullptr);
}

// The landmark stages are made ahead on a worker, before any frame asks for them: their
// regressor is asked for there, and the wait for the making ahead returns once it has
// been. A frame's compile still fails as before.
TEST_F(PipelineLoaderTest, TheLandmarkStagesAreMadeAheadBeforeAFrameAsks) {
    core_.write("TrackingData/Tracking.xml", MISSING_REGRESSOR);
    Testing::LogCapture log;
    auto loader = makeLoader();
    loader->initializeTrackingResourcesLoadingIntoCache();
    const std::string asked = "[RegressorLoader] Failed to get regressor for path reg/missing.bin";
    PipelineLoader::waitForPreparations();
    EXPECT_EQ(log.count(asked), 1u);
    // Making the stages ahead is no compile, so this line appears only after the frame's request
    // below.
    EXPECT_EQ(log.count("[FaceTrackerImpl] Failed to load tracking resources!"), 0u);
    const Parameters parameters = asking(0x1, 0);
    loader->updateTrackingParameters(parameters);
    EXPECT_FALSE(loader->loadTrackingResources(parameters));
    EXPECT_EQ(log.count("[FaceTrackerImpl] Failed to load tracking resources!"), 1u);
}

// The making ahead waits on a timer; a loader dropped before it runs takes its regressor
// cache with it instead of leaving it to the timer's task.
TEST_F(PipelineLoaderTest, ALoaderDroppedBeforeItsStagesAreMadeAheadLetsItsCacheGo) {
    // A cache of its own instead of the fixture's, whose member reference would keep it alive
    // whatever the loader did.
    auto cache = std::make_shared<ObjectCache>(
        Object(None{}), Threading::ThreadPool::sharedWorkerPool(Threading::ThreadPriority::Default));
    const std::weak_ptr<ObjectCache> watched = cache;
    // Moving the pointer in leaves no strong reference in the test, so the weak one shows whether
    // the loader or its timer still holds the cache.
    auto loader = std::make_shared<PipelineLoader>(std::move(cache), nullptr, false, nullptr);
    loader->initializeTrackingResourcesLoadingIntoCache();
    loader.reset();
    EXPECT_TRUE(watched.expired());
    PipelineLoader::waitForPreparations();  // the timer's task still ends the one it set out
}

TEST_F(PipelineLoaderTest, DescriptionThatIsNoGraphFailsWhenTakenAndIsLoadedAgainNextTime) {
    core_.write("TrackingData/Tracking.xml", "<Frame/>");
    auto loader = makeLoader();
    const Parameters parameters = asking(0x1, 0);
    try {
        loader->loadTrackingResources(parameters);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Pipeline graph can't be loaded!");
    }
    PipelineLoader::waitForPreparations();  // a description that failed makes nothing ahead
    core_.write("TrackingData/Tracking.xml", DETECTOR_ONLY);
    // The same loader succeeds with the new file, so the earlier failure was not remembered.
    EXPECT_TRUE(loader->loadTrackingResources(parameters));
}

TEST_F(PipelineLoaderTest, NewResourcesPathDropsTheLoadedPipelineAndIsReportedOnce) {
    auto loader = makeLoader();
    const Parameters parameters = asking(0x1, 0);
    ASSERT_TRUE(loader->loadTrackingResources(parameters));
    QuorTesting::TempFolder external;
    // An external folder has Tracking.xml at its top, not inside TrackingData as in the core
    // resources.
    external.write("Tracking.xml", DETECTOR_ONLY);
    EXPECT_TRUE(loader->setTrackingResourcesPath(external.path()));
    EXPECT_FALSE(static_cast<bool>(loader->compiledPipeline()));
    EXPECT_TRUE(loader->context().graph.isNone());
    EXPECT_FALSE(loader->isUsingDefaultBundle());
    // The same path again is accepted but adds no event, so the count stays at 1.
    EXPECT_TRUE(loader->setTrackingResourcesPath(external.path()));
    EXPECT_EQ(eventCount(PipelineEvents::EXTERNAL_BUNDLE), 1);
    EXPECT_FALSE(loader->setTrackingResourcesPath(""));

    QuorTesting::TempFolder empty;
    Testing::LogCapture log;
    EXPECT_FALSE(loader->setTrackingResourcesPath(empty.path()));
    EXPECT_EQ(log.count("[FaceTrackerImpl] Setting tracking resources path, but it doesn't contain Pipeline file"), 1u);
    // The calls since the last check add one event between them, although both are refused.
    EXPECT_EQ(eventCount(PipelineEvents::EXTERNAL_BUNDLE), 2);
}

TEST_F(PipelineLoaderTest, OnlyTheNeedsOfCompilingDropTheCompiledPipeline) {
    auto loader = makeLoader();
    Parameters parameters = asking(0x1, 0);
    loader->updateTrackingParameters(parameters);
    struct Case {
        const char* name;
        std::function<void(Parameters&)> change;
        bool drops;
    };
    // Changes pile up, as the rows share one parameters object. NaN is unequal to itself, so once
    // minFaceHeight is NaN even the row that changes nothing drops the pipeline.
    const Case cases[] = {
        {"recording state", [](Parameters& p) { p.trackerOptions.recordingState = 1; }, false},
        {"precise detection", [](Parameters& p) { p.trackerOptions.preciseDetection = true; }, false},
        {"expression model", [](Parameters& p) { p.expressionModelPath = "m"; }, false},
        {"external faces", [](Parameters& p) { p.externalFaceData = Parameters::ExternalFaceData{}; }, false},
        {"minimum face height", [](Parameters& p) { p.minFaceHeight = 0.05f; }, true},
        {"not a number", [](Parameters& p) { p.minFaceHeight = std::numeric_limits<float>::quiet_NaN(); }, true},
        {"not a number again", [](Parameters&) {}, true},
        {"inactive needs", [](Parameters& p) { p.inactiveRequirementMask = 0x40; }, true},
        {"mesh version", [](Parameters& p) { p.faceMeshVersion = 2; }, true},
        {"faces", [](Parameters& p) { p.numberOfFaces = 2; }, true},
        {"detection mode", [](Parameters& p) { p.trackerOptions.asyncDetectionMode = 1; }, true},
        {"tracking mode", [](Parameters& p) { p.trackerOptions.trackingMode = 0; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have dropped the pipeline, so it is loaded anew; with mode 0 this
        // completes in the call.
        ASSERT_TRUE(loader->loadTrackingResources(parameters));
        // A non-zero count tells a reset from a counter that was never touched: 0 is expected
        // after a drop, 3 otherwise.
        loader->failureCount() = 3;
        c.change(parameters);
        loader->updateTrackingParameters(parameters);
        EXPECT_EQ(static_cast<bool>(loader->compiledPipeline()), !c.drops);
        EXPECT_EQ(loader->failureCount(), c.drops ? 0 : 3);
    }
}

// The count of failed compilations is the process's and never resets: run in a
// process of its own.
TEST_F(PipelineLoaderTest, FailedCompilationsLogTheirNamesAndTheSixteenthThrows) {
    // The threadsafe style starts the test program again for the child instead of only forking, so
    // failures counted by earlier tests do not shift the sixteenth attempt.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    core_.write("TrackingData/Tracking.xml", MISSING_REGRESSOR);
    // The child reports through its exit code: 1 for a load that succeeded, 2 for wrong log
    // counts, 3 for a missing exception and 4 for a wrong message; only 0 passes.
    EXPECT_EXIT(
        {
            auto loader = makeLoader();
            const Parameters parameters = asking(0x1, 0);
            loader->updateTrackingParameters(parameters);
            Testing::LogCapture log;
            for (int attempt = 1; attempt <= 15; ++attempt)
                if (loader->loadTrackingResources(parameters))
                    std::exit(1);
            if (log.count("[FaceTrackerImpl] Failed to load tracking resources! Requirements:") != 15 ||
                log.count("[FaceTrackerImpl] FaceTrackingRequirement FaceLandmarks68") != 15 ||
                log.count("[FaceTrackerImpl] FaceTrackingRequirement EyeLandmarks") != 15)
                std::exit(2);
            for (int attempt = 16; attempt <= 17; ++attempt) {
                // Attempt 17 shows that the limit keeps throwing once it is passed.
                try {
                    loader->loadTrackingResources(parameters);
                    std::exit(3);
                } catch (const Exception& e) {
                    if (std::string(e.what()) != "Too many failures while trying to load regressor. Exiting..")
                        std::exit(4);
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace BV::Tracking::Face
