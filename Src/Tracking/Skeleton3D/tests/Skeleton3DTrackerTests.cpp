#include "Src/Common/Exceptions.h"
#include "Src/Tracking/Skeleton3D/Skeleton3DConfig.h"
#include "Src/Tracking/Skeleton3D/Skeleton3DTracker.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "Src/Tracking/tests/FakePlatformDelegate.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace BV::Tracking::Skeleton3D {
namespace {

using State = TrackingSupportState;
constexpr std::uint32_t SKELETON_3D = TrackingRequirement::SKELETON_3D;

// Hips (root, a root), Spine (spine, parent 2.9) and Head (head, parent -0.5).
constexpr const char* VALID = R"({"jointsDefinition": [
    {"name": "Hips", "nativeName": "root", "parent": -1,
     "neutralPose": {"local": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], "model": []}},
    {"name": "Spine", "nativeName": "spine", "parent": 2.9,
     "neutralPose": {"local": [], "model": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1, 99, 99]}},
    {"name": "Head", "nativeName": "head", "parent": -0.5, "neutralPose": {"local": [], "model": []}}]})";

TEST(Skeleton3DConfig, JointsParentsAndPosesFromTheFile) {
    const Skeleton3DConfig config = parseSkeleton3DConfig(VALID);
    const auto& joints = config.neutralSkeleton.joints;
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_EQ(config.neutralSkeleton.jointDefinitions.at("Hips"), 0u);
    EXPECT_EQ(config.nativeNameIndex.at("root"), 0u);
    EXPECT_EQ(config.nativeNameIndex.at("head"), 2u);
    EXPECT_EQ(joints[0].parentIndex, -1);
    EXPECT_EQ(static_cast<std::uint32_t>(joints[0].parentIndex), 0xFFFFFFFFu);  // stored with every bit set
    EXPECT_EQ(joints[1].parentIndex, 2);                                        // toward zero
    EXPECT_EQ(joints[2].parentIndex, 0);
    // Twelve numbers fill three columns; the fourth stays the identity's.
    EXPECT_EQ(joints[0].localTransform[2], glm::vec4(9, 10, 11, 12));
    EXPECT_EQ(joints[0].localTransform[3], glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(joints[0].modelTransform, glm::mat4(1.0f));
    EXPECT_EQ(joints[1].modelTransform[3], glm::vec4(5, 6, 7, 1));  // past 16 numbers nothing is read
    EXPECT_FALSE(joints[0].isTracked);

    for (const char* broken : {"{ not json", "[]", R"({"jointsDefinition": {}})",
                               R"({"jointsDefinition": [{"name": "a", "nativeName": "b", "parent": "0",
                                   "neutralPose": {"local": [], "model": []}}]})",
                               R"({"jointsDefinition": [{"name": "a", "nativeName": "b", "parent": 0,
                                   "neutralPose": {"local": ["x"], "model": []}}]})",
                               R"({"jointsDefinition": [{"name": "a", "nativeName": "b", "parent": 1e12,
                                   "neutralPose": {"local": [], "model": []}}]})"})
        EXPECT_THROW(parseSkeleton3DConfig(broken), BV::Exception) << broken;
}

struct Lens {
    Lens() {
        folder.write("valid/sk3d_config.json", VALID);
        folder.write("malformed/sk3d_config.json", R"({"jointsDefinition": [{"name": 3}]})");
    }
    TrackingParameters parameters(const std::string& name) const {
        TrackingParameters p;
        if (!name.empty())
            p.skeleton3DParameters->configFolder = folder.file(name);
        return p;
    }
    QuorTesting::TempFolder folder;
};

// The host's skeleton: root, wrist and spine, each with scripted fields.
void hostSkeleton(TrackingData& data) {
    Skeleton3DData skeleton;
    skeleton.estimatedScale = 1.5f;
    for (const char* native : {"root", "wrist", "spine"}) {
        Skeleton3DJoint joint;
        joint.nativeName = native;
        joint.name = std::string("host-") + native;
        joint.parentIndex = 7;
        joint.isTracked = true;
        joint.localTransform[3] = glm::vec4(1, 2, 3, 1);
        skeleton.joints.push_back(joint);
    }
    data.skeleton3DTrackerData->skeletons.push_back(skeleton);
}

// The state a frame without a folder publishes, before any delegate is set.
State stateAfterAFrame(Tracker& tracker) {
    TrackingData data;
    tracker.track(nullptr, nullptr, &data, TrackingParameters{});
    return data.skeleton3DTrackerData->trackingState;
}

TEST(Skeleton3DTracker, StatesByConfigurationAndDelegate) {
    Lens lens;
    struct Case {
        const char* name;
        const char* folder;
        bool delegate;
        std::vector<bool> support;  // per frame
        State state;
        int starts;
        std::size_t neutralJoints;
    } cases[] = {
        {"no folder, no delegate", "", false, {false, false}, State::NotInitialized, 0, 0},
        {"folder, no delegate", "valid", false, {false, false}, State::Initializing, 0, 3},
        {"folder, supported", "valid", true, {true, true}, State::Supported, 1, 3},
        {"no folder, supported", "", true, {true, true}, State::NotInitialized, 0, 0},
        {"unsupported, then supported", "valid", true, {false, true}, State::Unsupported, 0, 3},
        {"malformed folder", "malformed", false, {false}, State::Initializing, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto platform = std::make_shared<Testing::FakePlatformDelegate>();
        Tracker tracker(TrackingParameters{});
        if (c.delegate)
            tracker.setPlatformTrackingDelegate(platform);
        const TrackingParameters parameters = lens.parameters(c.folder);
        TrackingData data;
        for (bool supported : c.support) {
            platform->supported = supported ? std::set<std::uint32_t>{SKELETON_3D} : std::set<std::uint32_t>{};
            data.skeleton3DTrackerData->skeletons.resize(2);  // the last frame's go
            tracker.track(nullptr, nullptr, &data, parameters);
        }
        EXPECT_EQ(data.skeleton3DTrackerData->trackingState, c.state);
        EXPECT_EQ(platform->starts[SKELETON_3D], c.starts);
        EXPECT_EQ(platform->frames[SKELETON_3D],
                  c.delegate ? static_cast<int>(std::count(c.support.begin(), c.support.end(), true)) : 0);
        EXPECT_TRUE(data.skeleton3DTrackerData->skeletons.empty());
        EXPECT_EQ(data.skeleton3DTrackerData->neutralSkeleton.joints.size(), c.neutralJoints);
    }
}

// A folder without the file: the frame that reads it fails, later frames go on without joints
// and do not read again; a tracker made with such a folder is still made.
TEST(Skeleton3DTracker, AMissingConfigurationFailsOneFrame) {
    Lens lens;
    auto platform = std::make_shared<Testing::FakePlatformDelegate>();
    platform->supported = {SKELETON_3D};
    const TrackingParameters parameters = lens.parameters("nothing-here");
    Tracker tracker(TrackingParameters{});
    tracker.setPlatformTrackingDelegate(platform);
    TrackingData data;
    // The state is Initializing already: the next frames do not read again and become Supported.
    EXPECT_THROW(tracker.track(nullptr, nullptr, &data, parameters), FileNotFoundException);
    EXPECT_EQ(platform->frames[SKELETON_3D], 0);
    for (int frame = 0; frame < 2; ++frame) {
        data.skeleton3DTrackerData->skeletons.resize(2);
        EXPECT_NO_THROW(tracker.track(nullptr, nullptr, &data, parameters));
        EXPECT_TRUE(data.skeleton3DTrackerData->skeletons.empty());
    }
    EXPECT_EQ(data.skeleton3DTrackerData->trackingState, State::Supported);
    EXPECT_EQ(platform->starts[SKELETON_3D], 1);
    EXPECT_EQ(platform->frames[SKELETON_3D], 2);
    EXPECT_TRUE(data.skeleton3DTrackerData->neutralSkeleton.joints.empty());

    std::unique_ptr<Tracker> made;
    EXPECT_NO_THROW(made = std::make_unique<Tracker>(parameters));
    EXPECT_EQ(stateAfterAFrame(*made), State::Initializing);
}

// Data without the 3D record (or no data) is left alone, but its frame still reads the configuration.
TEST(Skeleton3DTracker, AFrameWithoutItsRecordStillReadsTheConfiguration) {
    Lens lens;
    Tracker tracker(TrackingParameters{});
    TrackingData withoutRecord;
    withoutRecord.skeleton3DTrackerData.reset();
    EXPECT_NO_THROW(tracker.track(nullptr, nullptr, &withoutRecord, lens.parameters("valid")));
    EXPECT_EQ(withoutRecord.skeleton3DTrackerData, nullptr);
    EXPECT_NO_THROW(tracker.track(nullptr, nullptr, nullptr, lens.parameters("valid")));
    TrackingData data;
    tracker.track(nullptr, nullptr, &data, TrackingParameters{});
    EXPECT_EQ(data.skeleton3DTrackerData->trackingState, State::Initializing);
    EXPECT_EQ(data.skeleton3DTrackerData->neutralSkeleton.joints.size(), 3u);
}

TEST(Skeleton3DTracker, TheHostsJointsTakeTheConfiguredNamesAndParents) {
    Lens lens;
    auto platform = std::make_shared<Testing::FakePlatformDelegate>();
    platform->supported = {SKELETON_3D};
    platform->fill = hostSkeleton;
    const TrackingParameters parameters = lens.parameters("valid");
    {
        Tracker tracker(parameters);  // the configuration is read while the tracker is made
        EXPECT_EQ(stateAfterAFrame(tracker), State::Initializing);
        tracker.setPlatformTrackingDelegate(platform);
        TrackingData data;
        tracker.track(nullptr, nullptr, &data, TrackingParameters{});
        ASSERT_EQ(data.skeleton3DTrackerData->skeletons.size(), 1u);
        const Skeleton3DData& skeleton = data.skeleton3DTrackerData->skeletons[0];
        EXPECT_EQ(skeleton.estimatedScale, 1.5f);
        ASSERT_EQ(skeleton.joints.size(), 3u);
        EXPECT_EQ(skeleton.joints[0].name, "Hips");
        EXPECT_EQ(skeleton.joints[0].parentIndex, -1);
        EXPECT_EQ(skeleton.joints[1].name, "host-wrist");  // unknown to the lens: as the host gave it
        EXPECT_EQ(skeleton.joints[1].parentIndex, 7);
        EXPECT_EQ(skeleton.joints[2].name, "Spine");
        EXPECT_EQ(skeleton.joints[2].parentIndex, 2);
        EXPECT_EQ(skeleton.joints[2].localTransform[3], glm::vec4(1, 2, 3, 1));  // the host's pose stays
        EXPECT_TRUE(skeleton.joints[2].isTracked);
        EXPECT_EQ(skeleton.jointDefinitions,
                  (std::unordered_map<std::string, std::uint32_t>{{"Hips", 0u}, {"Spine", 2u}}));
        tracker.endTracking();
        EXPECT_EQ(platform->ends[SKELETON_3D], 1);
    }
    EXPECT_EQ(platform->ends[SKELETON_3D], 2);

    Factory factory;
    auto made = factory.createTracker(TrackingRequirement::SKELETON_3D, parameters);
    ASSERT_NE(dynamic_cast<Tracker*>(made.get()), nullptr);
}

}  // namespace
}  // namespace BV::Tracking::Skeleton3D
