/*
 * Checks how a TrackingManager comes by its face tracker and passes calls on to it. A recording
 * tracker goes in through a maker callback, and a log shared with that callback lets each test
 * drive the manager and then look at what reached the tracker. A path or orientation given before
 * the tracker exists is held and delivered when it is made; later ones go straight to it. The last
 * test replaces the registered prefetcher and puts the former one back.
 */
#include "Src/Common/DeviceProperties.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"
#include "Src/Tracking/TrackingManager.h"

#include <gtest/gtest.h>

namespace BV {
namespace {

namespace Bit = TrackingRequirement;

// Records what the manager handed to it.
class RecordingFaceTracker : public Tracking::IFaceTracker {
public:
    void setOrientationAccessor(std::shared_ptr<IDeviceOrientationAccessor> accessor) override {
        orientation = std::move(accessor);
    }
    bool setTrackingResourcesPath(const std::string& path) override {
        paths.push_back(path);
        // Only "good" succeeds, so the tracker's own answer can be told from the true the manager
        // gives while it has no tracker.
        return path == "good";
    }
    void clearOpenGLResources() override { ++openGLClears; }
    void clearAllResources() override { ++allClears; }
    void setDeviceDependentResourceManager(
        const std::shared_ptr<Tracking::DeviceDependentResourceManager>& manager) override {
        resources = manager;
    }

    std::shared_ptr<IDeviceOrientationAccessor> orientation;
    std::shared_ptr<Tracking::DeviceDependentResourceManager> resources;
    std::vector<std::string> paths;
    int openGLClears = 0;
    int allClears = 0;
};

struct MakerLog {
    int made = 0;
    std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> factory;
    std::shared_ptr<RecordingFaceTracker> last;
};

Tracking::FaceTrackerMaker recordingMaker(const std::shared_ptr<MakerLog>& log) {
    // Captured by value: the maker shares ownership of the log, so it stays valid for as long as
    // the manager keeps the callback.
    return [log](std::shared_ptr<Experiment::ExperimentProvider>, const TrackingParameters& parameters) {
        ++log->made;
        log->factory = parameters.faceParameters.detectorFactory;
        log->last = std::make_shared<RecordingFaceTracker>();
        return log->last;
    };
}

TEST(TrackingManagerFaceEntry, MadeOnFirstUseOrAtConstructionAndAlwaysTheSameOne) {
    for (const std::int32_t mode : {0, 1}) {
        auto log = std::make_shared<MakerLog>();
        TrackingManager manager(nullptr, nullptr, ResourcesInitMode{mode}, recordingMaker(log));
        // The mode doubles as the expected count: 0 makes nothing in the constructor, 1 makes the
        // tracker there.
        EXPECT_EQ(log->made, mode) << mode;
        const auto first = manager.getFactory().createTracker(Bit::FACE, {});
        const auto second = manager.getFactory().createTracker(Bit::FACE, {});
        ASSERT_TRUE(first) << mode;
        EXPECT_EQ(first, second);
        EXPECT_EQ(first, manager.getFaceTracker());
        EXPECT_EQ(log->made, 1) << mode;
        EXPECT_EQ(log->last->resources, manager.getDeviceDependentResourceManager());
    }
}

TEST(TrackingManagerFaceEntry, PathAndOrientationWaitForTheTrackerThenGoStraightToIt) {
    auto log = std::make_shared<MakerLog>();
    TrackingManager manager(nullptr, nullptr, ResourcesInitMode{0}, recordingMaker(log));
    auto orientation = std::make_shared<DummyDeviceOrientationAccessor>();
    // True comes from the manager here; the recording tracker would answer false for "kept".
    EXPECT_TRUE(manager.setTrackingResourcesPath(Bit::FACE, "kept"));
    manager.setDeviceOrientationAccessor(orientation);
    manager.initFaceTracker();
    ASSERT_TRUE(log->last);
    EXPECT_EQ(log->last->paths, std::vector<std::string>{"kept"});
    EXPECT_EQ(log->last->orientation, orientation);

    // Now the tracker answers.
    EXPECT_FALSE(manager.setTrackingResourcesPath(Bit::FACE, "bad"));
    EXPECT_TRUE(manager.setTrackingResourcesPath(Bit::FACE, "good"));
    manager.setDeviceOrientationAccessor(nullptr);
    EXPECT_EQ(log->last->orientation, nullptr);

    manager.clearOpenGlResources();
    manager.clearAllResources();
    // One clear from each of the two calls, 1 + 1 = 2: clearing all resources clears the OpenGL
    // ones too.
    EXPECT_EQ(log->last->openGLClears, 2);
    EXPECT_EQ(log->last->allClears, 1);
    // The tracker stays.
    EXPECT_EQ(manager.getFaceTracker(), log->last);
}

TEST(TrackingManagerFaceEntry, WithoutAMakerTheFaceBitHasNoTracker) {
    TrackingManager manager;
    EXPECT_FALSE(manager.getFactory().knowsTrackerForRequirement(Bit::FACE));
    manager.initFaceTracker();
    EXPECT_FALSE(manager.getFaceTracker());
    EXPECT_TRUE(manager.setTrackingResourcesPath(Bit::FACE, "kept"));
}

// Without a delegate the prefetch still runs: each of its requests then logs
// that no delegate is set.
TEST(TrackingManagerFaceEntry, APrefetchWithoutADelegateStillAsksTheFaceTracker) {
    const Tracking::FaceAssetsPrefetcher previous = Tracking::registeredFaceAssetsPrefetcher();
    std::shared_ptr<Tracking::DeviceDependentResourceManager> asked;
    // The callback writes to a local by reference, so it must be unregistered before the test
    // returns.
    Tracking::registerFaceAssetsPrefetcher(
        [&](const std::shared_ptr<Tracking::DeviceDependentResourceManager>& manager,
            const std::shared_ptr<Experiment::ExperimentProvider>&) { asked = manager; });
    // The result is checked right after this call, so the prefetcher has to be asked before it
    // returns.
    TrackingManager::prefetchAssets(nullptr, nullptr);
    Tracking::registerFaceAssetsPrefetcher(previous);
    EXPECT_NE(asked, nullptr);
}

}  // namespace
}  // namespace BV
