// The scene's tracking system: world planes and meshes kept in step with the world
// tracker's reports, the frame handed to the tracking users, and the world-tracking
// questions answered from the frame, a recorded provider or the platform's delegate.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/tests/support/FakePlatformTracking.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::FakePlatformTracking;
using Infrastructure::TrackingSystem;

namespace {

// A frame whose world data, SLAM state and time are set through public fields. It reports no faces
// and no expressions, so the tests depend on world tracking alone.
class WorldFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    int32_t getSlamTrackingMode() const override { return mode; }
    bool isSlamDataAvailable() const override { return slamAvailable; }
    // Points into the frame itself, so what a test changes in world is seen at the next update,
    // and the frame must live as long as the pointer is in use.
    const BV::NativeWorldTrackingData* getNativeWorldTrackingData() const override { return &world; }
    BV::Timestamp getTimestamp() const override { return time; }

    BV::NativeWorldTrackingData world;
    bool slamAvailable = false;
    // Differs from 2, the mode that counts as world tracking in the support test below. A default
    // frame thus leaves that question to the provider or the delegate.
    int32_t mode = 4;
    BV::Timestamp time;
};

// Makes new records on each call with nothing but the id set. Records in successive reports are
// therefore different objects, and the id is what links them to a tracked plane.
std::vector<std::shared_ptr<BV::WorldTrackingPlane>> planes(const std::vector<int32_t>& ids) {
    std::vector<std::shared_ptr<BV::WorldTrackingPlane>> records;
    for (int32_t id : ids) {
        records.push_back(std::make_shared<BV::WorldTrackingPlane>());
        records.back()->nativeId = id;
    }
    return records;
}

// The mesh counterpart of planes(), again with new records that are linked by id alone.
std::vector<std::shared_ptr<BV::WorldTrackingMesh>> meshes(const std::vector<int32_t>& ids) {
    std::vector<std::shared_ptr<BV::WorldTrackingMesh>> records;
    for (int32_t id : ids) {
        records.push_back(std::make_shared<BV::WorldTrackingMesh>());
        records.back()->nativeId = id;
    }
    return records;
}

// Keeps the list's order, so comparing the result checks the order as well as the ids.
template <typename Tracked>
std::vector<int32_t> idsOf(const std::vector<std::shared_ptr<Tracked>>& list) {
    std::vector<int32_t> ids;
    for (const auto& object : list)
        ids.push_back(object->getId());
    return ids;
}

// One world report: the current, deleted and updated ids.
struct Report {
    // The case tables fill these by position: {{1, 2}, {5}, {}} means 1 and 2 current, 5 deleted
    // and nothing updated.
    std::vector<int32_t> current, deleted, updated;
};

// A recorded provider that answers with a preset value and notes the time it was asked about.
class FakeOfflineProvider final : public BV::Tracking::DataProvider {
public:
    BV::TrackingRequirements getSupportedTrackingTypes(const BV::Timestamp& time,
                                                       const BV::TrackingParameters*) override {
        askedAt = time.seconds;
        return supplies;
    }
    void provideTrackingData(const BV::ImageObjC*, std::shared_ptr<BV::TextureBase>, BV::TrackingData*,
                             const BV::TrackingParameters&) override {}
    BV::TrackingRequirements supplies = 0;
    // Not a time the tests use, so it shows that the provider was not asked.
    double askedAt = -1.0;
};

// A scene whose lens hands out the given delegates.
struct WorldScene {
    // Declared before the scene, whose context is made from its address: members are destroyed in
    // reverse order, so the effect outlives the scene.
    BV::Diorel::Testing::FakeLensEffect effect;
    std::unique_ptr<Scene> scene;
    explicit WorldScene(const std::shared_ptr<BV::PlatformTrackingDelegate>& platform = nullptr,
                        const std::shared_ptr<BV::Tracking::DataProvider>& offline = nullptr) {
        // The delegates go in before the context is created, so the scene has them from the start.
        effect.platformTracking = platform;
        effect.offlineSixDofDataProvider = offline;
        scene = std::make_unique<Scene>(LensContext::create(&effect, "/lens"));
    }
    TrackingSystem& tracking() { return *scene->getSystem<Infrastructure::TrackingSystem>(); }
};

// Records the frame pointers it is given and, when it has a log, an entry that can be ordered
// against those of other recorders.
class FrameUser final : public Infrastructure::IUseTracking {
public:
    explicit FrameUser(Scene* scene, std::shared_ptr<std::vector<std::string>> log = nullptr) : log_(std::move(log)) {
        // Ties the user to the scene. The tests declare the user after the scene, so it is
        // destroyed first.
        init(scene);
    }
    uint32_t getTrackingRequirement() const override { return 0; }
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override {
        // Null is recorded too, since a handout before the first frame is one of the things
        // tested. The frames are not copied, so they must outlive the comparison.
        seen.push_back(frame);
        if (log_)
            log_->push_back("user.data");
    }
    std::vector<const Infrastructure::ITrackingFrame*> seen;

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace

// Each case runs its reports in order and checks the lists the last one leaves.
TEST(SceneTracking, PlaneListsFollowTheWorldReports) {
    struct Case {
        const char* name;
        std::vector<Report> reports;
        // What the lists must hold after the last report; earlier reports just set the stage. The
        // flags below run parallel to removed.
        std::vector<int32_t> added, removed, updated, tracked;
        std::vector<bool> removedValid;
    };
    // Validity tells two kinds of removal apart. In the third case planes 1 and 2 merely vanish
    // from the current list and stay valid; in the fifth, plane 1 is reported deleted and is
    // invalid. That plane was also reported updated, yet it shows up in the removed list alone.
    const Case cases[] = {
        {"current planes are created", {{{1, 2}, {}, {}}}, {1, 2}, {}, {}, {1, 2}, {}},
        {"a plane in the current list only is created once", {{{1}, {}, {}}, {{1}, {}, {}}}, {}, {}, {}, {1}, {}},
        {"an empty report drops every plane, valid",
         {{{1, 2}, {}, {}}, {{}, {}, {}}},
         {},
         {1, 2},
         {},
         {},
         {true, true}},
        {"a deleted plane never tracked is created and removed",
         {{{1}, {}, {}}, {{1}, {5}, {}}},
         {5},
         {5},
         {},
         {1},
         {false}},
        {"updated and deleted ends in removed only", {{{1, 2}, {}, {}}, {{2}, {1}, {1}}}, {}, {1}, {}, {2}, {false}},
        {"an updated plane is refreshed", {{{1, 2}, {}, {}}, {{1, 2}, {}, {2}}}, {}, {}, {2}, {1, 2}, {}},
        {"a deleted plane and a silently dropped one", {{{1, 2, 3}, {}, {}}, {{3}, {1}, {}}}, {}, {2}, {}, {3}, {true}},
        {"an untracked id both deleted and updated makes one object", {{{}, {7}, {7}}}, {7}, {7}, {}, {}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so no plane carries over from the one before.
        auto scene = BV::Diorel::Testing::makeScene();
        auto& tracking = *scene->getSystem<Infrastructure::TrackingSystem>();
        // One frame serves all reports of a case. Its three lists are replaced each time, so
        // nothing of an earlier report remains in it.
        WorldFrame frame;
        for (const Report& report : c.reports) {
            frame.world.planes = planes(report.current);
            frame.world.planesDeleted = planes(report.deleted);
            frame.world.planesUpdated = planes(report.updated);
            tracking.update(&frame);
        }
        EXPECT_EQ(idsOf(tracking.getPlanesAdded()), c.added);
        EXPECT_EQ(idsOf(tracking.getPlanesRemoved()), c.removed);
        EXPECT_EQ(idsOf(tracking.getPlanesUpdated()), c.updated);
        EXPECT_EQ(idsOf(tracking.getTrackedPlanes()), c.tracked);
        std::vector<bool> valid;
        // Collected in list order to match the expected flags; a case without removals compares
        // two empty lists.
        for (const auto& plane : tracking.getPlanesRemoved())
            valid.push_back(plane->getIsValid());
        EXPECT_EQ(valid, c.removedValid);
    }
}

TEST(SceneTracking, MeshesKeepTheirObjectAndRefreshItsGeometry) {
    auto scene = BV::Diorel::Testing::makeScene();
    auto& tracking = *scene->getSystem<Infrastructure::TrackingSystem>();
    WorldFrame frame;
    frame.world.meshes = meshes({4, 9});
    tracking.update(&frame);
    ASSERT_EQ(idsOf(tracking.getMeshesAdded()), (std::vector<int32_t>{4, 9}));
    // A shared pointer taken before the second update, so that it can be compared afterwards with
    // the object reported for mesh 4.
    const auto first = tracking.getTrackedMeshes()[0];

    // The second report updates mesh 4, deletes mesh 9 and lists only 4 as current.
    frame.world.meshesUpdated = meshes({4});
    frame.world.meshesUpdated[0]->position = {1, 2, 3};
    frame.world.meshesUpdated[0]->scale = {1, 1, 1};
    frame.world.meshesDeleted = meshes({9});
    frame.world.meshes = meshes({4});
    tracking.update(&frame);
    // Mesh 4 is current again but already tracked, so it doesn't count as added.
    EXPECT_TRUE(tracking.getMeshesAdded().empty());
    ASSERT_EQ(tracking.getMeshesUpdated().size(), 1u);
    EXPECT_EQ(tracking.getMeshesUpdated()[0], first) << "the same object for the same id";
    // glm stores matrices by column, and column 3 holds the translation; the position from the
    // update record must appear there.
    EXPECT_EQ(glm::vec3(first->getTransform()[3]), glm::vec3(1, 2, 3));
    ASSERT_EQ(idsOf(tracking.getMeshesRemoved()), std::vector<int32_t>{9});
    // A mesh reported deleted loses its validity, while the one that stays keeps it.
    EXPECT_FALSE(tracking.getMeshesRemoved()[0]->getIsValid());
    EXPECT_TRUE(first->getIsValid());

    // The lists describe the last update only, also one without world data.
    frame.world = BV::NativeWorldTrackingData();
    // Resetting the world data also emptied the updated and deleted lists. Mesh 4 stays current,
    // so nothing about it changes in this report.
    frame.world.meshes = meshes({4});
    tracking.update(&frame);
    EXPECT_TRUE(tracking.getMeshesUpdated().empty());
    EXPECT_TRUE(tracking.getMeshesRemoved().empty());
}

TEST(SceneTracking, UsersGetTheStoredFrameOncePerSceneUpdateAndNullBeforeTheFirst) {
    auto scene = BV::Diorel::Testing::makeScene();
    FrameUser user(scene.get());
    user.markActive();
    auto& tracking = *scene->getSystem<Infrastructure::TrackingSystem>();
    // No frame has arrived yet, so the user is called with null rather than skipped.
    tracking.updateTrackingDataConsumers();
    WorldFrame frame;
    // Stores the frame without calling the users: the list below still holds the single null.
    tracking.update(&frame);
    EXPECT_EQ(user.seen, std::vector<const Infrastructure::ITrackingFrame*>{nullptr})
        << "the frame is handed out in the scene update, not when it arrives";
    // Hands out the stored frame by address, which gives the second entry.
    tracking.updateTrackingDataConsumers();
    EXPECT_EQ(user.seen, (std::vector<const Infrastructure::ITrackingFrame*>{nullptr, &frame}));
}

TEST(SceneTracking, BothLifecyclesHandTheFrameOutBeforeTheComponentsUpdate) {
    for (auto mode : {LensLifecycleMode::Legacy, LensLifecycleMode::Fixed}) {
        SCOPED_TRACE(static_cast<int>(mode));
        auto scene = BV::Diorel::Testing::makeScene();
        scene->setLensLifecycleMode(mode);
        auto log = std::make_shared<std::vector<std::string>>();
        FrameUser user(scene.get(), log);
        user.markActive();
        // Writes to the same log as the user, so positions in the log show which of the two ran
        // first.
        BV::Diorel::Testing::addRecorder(*scene->addSceneObject("o"), "A", log, 1);
        WorldFrame frame;
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
        // Drops what the setup may have logged, so the search and the count below cover one scene
        // update.
        log->clear();
        scene->update();
        const auto data = std::find(log->begin(), log->end(), "user.data");
        const auto update = std::find(log->begin(), log->end(), "A.update");
        // A missing entry would leave data at the end of the log, where its position says nothing
        // about order.
        ASSERT_NE(data, log->end());
        EXPECT_LT(data, update);
        // Exactly one handout per update, in either lifecycle mode.
        EXPECT_EQ(std::count(log->begin(), log->end(), "user.data"), 1);
        EXPECT_EQ(user.seen.back(), &frame);
    }
}

TEST(SceneTracking, ANullSceneIsRefused) {
    EXPECT_THROW(
        {
            try {
                TrackingSystem system(nullptr);
            } catch (const BV::Exception& e) {
                // EXPECT_THROW checks the type alone, so the message is compared inside the
                // statement.
                EXPECT_STREQ(e.what(), "scene cannot be nullptr");
                // Passes the exception on; if it were swallowed here, the outer check would see no
                // throw and fail.
                throw;
            }
        },
        BV::Exception);
}

TEST(SceneTracking, WorldTrackingSupportComesFromTheFrameTheRecordingOrTheDelegate) {
    // The optionals separate a source that is absent from one that is present and says no, which
    // matters because an answer of no from the recording is final.
    struct Case {
        const char* name;
        bool slamAvailable;
        int32_t mode;
        std::optional<BV::TrackingRequirements> offline;  // none: no recorded provider
        std::optional<bool> platform;                     // none: no delegate
        bool supported;
    };
    // The sources are tried in order. SLAM data in mode 2 settles it from the frame; otherwise a
    // recording decides, if there is one, and then the delegate. In the fifth row the recording
    // supplies FACE, so the result is false although the delegate says true.
    const Case cases[] = {
        {"six degrees of freedom in the frame", true, 2, std::nullopt, std::nullopt, true},
        {"SLAM data in another mode", true, 0, std::nullopt, std::nullopt, false},
        {"mode 2 without SLAM data", false, 2, std::nullopt, std::nullopt, false},
        {"the recording supplies world tracking", false, 4, BV::TrackingRequirement::SLAM, false, true},
        {"the recording's answer wins over the delegate", false, 4, BV::TrackingRequirement::FACE, true, false},
        {"the delegate alone", false, 4, std::nullopt, true, true},
        {"nothing", false, 4, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto offline = c.offline ? std::make_shared<FakeOfflineProvider>() : nullptr;
        if (offline)
            offline->supplies = *c.offline;
        // Even a delegate that answers false is created, unlike the rows with no value, which run
        // without one.
        auto platform = c.platform ? std::make_shared<FakePlatformTracking>() : nullptr;
        if (platform)
            platform->supported = *c.platform;
        WorldScene s(platform, offline);
        WorldFrame frame;
        frame.slamAvailable = c.slamAvailable;
        frame.mode = c.mode;
        // Differs from the provider's initial -1.0, so the check below proves both that it was
        // asked and for which time.
        frame.time.seconds = 12.5;
        s.tracking().update(&frame);
        EXPECT_EQ(s.tracking().isWorldTrackingSupported(), c.supported);
        // When the frame itself gives the answer the recording need not be asked, so the time is
        // checked just for the other rows.
        if (offline && !(c.slamAvailable && c.mode == 2)) {
            EXPECT_EQ(offline->askedAt, 12.5) << "asked for the frame's time";
        }
    }
}

TEST(SceneTracking, CapabilitiesAndSceneRaycastGoToTheDelegateAndAnswerNothingWithout) {
    // Without a delegate the questions still have answers: no capability and no hit.
    WorldScene bare;
    const auto none = bare.tracking().getWorldTrackingCapabilities();
    EXPECT_FALSE(none.sceneReconstructionSupported || none.planesTrackingSupported || none.arSceneRaycastSupported);
    EXPECT_FALSE(bare.tracking().raycastARScene({{0.5f, 0.5f}}).hit);

    auto platform = std::make_shared<FakePlatformTracking>();
    // The planes flag is left alone and expected to be false, which shows that the flags are
    // carried over separately and not switched on together.
    platform->capabilities.meshes = 1;
    platform->capabilities.arSceneRaycast = 1;
    glm::mat4 hit(1.0f);
    // The hit is a full matrix, but the result's position is the translation in its last column.
    hit[3] = glm::vec4(0.1f, 0.2f, -1.5f, 1.0f);
    platform->raycastHit = hit;
    WorldScene s(platform);
    const auto flags = s.tracking().getWorldTrackingCapabilities();
    EXPECT_TRUE(flags.sceneReconstructionSupported);
    EXPECT_FALSE(flags.planesTrackingSupported);
    EXPECT_TRUE(flags.arSceneRaycastSupported);
    const auto result = s.tracking().raycastARScene({{0.25f, 0.75f}});
    EXPECT_TRUE(result.hit);
    EXPECT_EQ(result.position, glm::vec3(0.1f, 0.2f, -1.5f));
    // The screen point reaches the delegate unscaled and unflipped.
    EXPECT_EQ(platform->raycastAt, glm::vec2(0.25f, 0.75f));
}

TEST(SceneTracking, TrackedPointHandlesRemoveTheirPointAndMayOutliveTheScene) {
    WorldScene bare;
    WorldFrame frame;
    frame.world.planes = planes({3});
    bare.tracking().update(&frame);
    // The handle is never null in this test, even when no point was made: it then holds 0, so
    // callers can dereference it.
    EXPECT_EQ(*bare.tracking().addTrackedPoint(glm::mat4(1.0f), bare.tracking().getTrackedPlanes()[0]), 0u)
        << "no delegate";

    auto platform = std::make_shared<FakePlatformTracking>();
    // Declared outside the block so that it outlives the scene created there.
    std::shared_ptr<uint32_t> kept;
    {
        WorldScene s(platform);
        // The same frame feeds a second scene, which makes its own tracked plane for id 3.
        s.tracking().update(&frame);
        auto handle = s.tracking().addTrackedPoint(glm::mat4(1.0f), s.tracking().getTrackedPlanes()[0]);
        // 41 is the first id the fake gives out; the point created after it is 42.
        EXPECT_EQ(*handle, 41u);
        EXPECT_EQ(platform->addedOn, std::vector<int32_t>{3});
        // The temporary handle dies at the end of this statement, and its id 0 is sent to the
        // delegate as a removal.
        EXPECT_EQ(*s.tracking().addTrackedPoint(glm::mat4(1.0f), nullptr), 0u) << "no plane, no point";
        EXPECT_EQ(platform->removed, std::vector<uint32_t>{0}) << "the failed handle went at once";
        auto copy = handle;
        // The removal is bound to the last owner: giving up one of two copies must not reach the
        // delegate.
        handle.reset();
        EXPECT_EQ(platform->removed.size(), 1u) << "a copy still holds the point";
        copy.reset();
        EXPECT_EQ(platform->removed, (std::vector<uint32_t>{0, 41}));
        // The last copy often goes in a destructor: a host that fails the removal is logged, not thrown.
        auto failing = s.tracking().addTrackedPoint(glm::mat4(1.0f), s.tracking().getTrackedPlanes()[0]);
        // Switched on once the point exists, so that it is the removal that fails and not the
        // creation.
        platform->failRemovals = true;
        {
            // The capture lives just for this block, so the single expected message can come from
            // this reset alone.
            BV::Testing::LogCapture log;
            EXPECT_NO_THROW(failing.reset());
            EXPECT_EQ(log.count("Removing tracked point 42 failed: the session is gone"), 1u);
        }
        // Switched off again, so a missing removal at the end can't be put down to the simulated
        // failure.
        platform->failRemovals = false;
        kept = s.tracking().addTrackedPoint(glm::mat4(1.0f), s.tracking().getTrackedPlanes()[0]);
    }
    // The scene, its tracking system and its lens context are gone.
    kept.reset();
    // The fake lists 42 although that removal failed. The point in kept is absent: its release
    // finds no lens and doesn't call the delegate, even though the platform object is still alive
    // here.
    EXPECT_EQ(platform->removed, (std::vector<uint32_t>{0, 41, 42})) << "no lens left to ask";
}

TEST(SceneTracking, WorldTrackingOptionsReachTheTrackingRuns) {
    auto scene = BV::Diorel::Testing::makeScene();
    auto& tracking = *scene->getSystem<Infrastructure::TrackingSystem>();
    auto target = scene->addSceneObject("target");
    // Scene units are a hundred times smaller than the tracker's: x = 100 must arrive as 1.0 and z
    // = -300 as -3.0.
    target->getTransform()->setLocalPosition({100, 200, -300});
    tracking.setSurfaceTrackingTarget(target);
    tracking.wallModeEnabled = true;
    tracking.worldOriginOffset = {4, 5, 6};
    // Holds for a single copy of the options, unlike the tracker type set below.
    tracking.resetTrackingRequested = true;
    tracking.resetTrackingPoint = {0.25f, 0.5f};
    tracking.requestedTrackerType = BV::SLAMTracker::TrackerType::GlobalOnly;

    BV::TrackingParameters first;
    // Not a pure read: copying the options also uses up the pending reset request.
    tracking.copyWorldTrackingOptions(first);
    const auto& slam = first.slamParameters;
    EXPECT_EQ(slam.originOffset, glm::vec3(4, 5, 6));
    EXPECT_TRUE(slam.wallMode);
    // Fatal on a mismatch, because the next lines index the first point.
    ASSERT_EQ(slam.targetPoints.size(), 1u);
    EXPECT_NEAR(slam.targetPoints[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(slam.targetPoints[0].z, -3.0f, 1e-5f);
    EXPECT_TRUE(slam.restartRequested);
    EXPECT_EQ(slam.restartPoint, glm::vec2(0.25f, 0.5f));
    // The number that GlobalOnly becomes in the parameters.
    EXPECT_EQ(slam.trackerType, 2);

    tracking.setSurfaceTrackingTarget(nullptr);
    BV::TrackingParameters second;
    // A leftover point from elsewhere. With no target set, the copy must empty the list and not
    // just leave it as it is.
    second.slamParameters.targetPoints.push_back({1, 1, 1});
    tracking.copyWorldTrackingOptions(second);
    EXPECT_FALSE(second.slamParameters.restartRequested) << "one request, one run";
    // FLT_MAX in both components stands for no point, so the 0.25, 0.5 of the first request must
    // not leak into this run.
    EXPECT_EQ(second.slamParameters.restartPoint, glm::vec2(FLT_MAX)) << "no request, no point";
    EXPECT_TRUE(second.slamParameters.targetPoints.empty());
    // The type is a lasting setting: nothing was set between the two copies, and the second still
    // carries it.
    EXPECT_EQ(second.slamParameters.trackerType, 2) << "the tracker type stays in force";
}
