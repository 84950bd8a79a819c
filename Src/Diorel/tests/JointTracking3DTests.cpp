// The 3D joint tracking component over skeleton frames made here: objects placed on
// their joints and turned by their initial rotation against the neutral pose, the
// configuration reaching the tracker's parameters, the script surface, the scene
// file and copies that bind their own copied objects.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Components/Tracking/JointTracking3D.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using BV::Diorel::Components::JointTracking3D;
using BV::Diorel::Components::TransformType;
using BV::Tracking::Skeleton3D::Skeleton3DData;
using BV::Tracking::Skeleton3D::TrackingSupportState;

namespace {

// A frame without faces whose skeleton data the test fills through tracker(). The constructor must
// create the tracker data, since tracker() dereferences it unchecked. getTrackingData points into
// the frame itself, so the pointer is good only while the frame lives.
class SkeletonFrame final : public Infrastructure::ITrackingFrame {
public:
    SkeletonFrame() { data.skeleton3DTrackerData = std::make_unique<BV::Tracking::Skeleton3D::TrackerData>(); }
    int32_t getCameraType() const override { return 1; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    const BV::TrackingData* getTrackingData() const override { return &data; }
    BV::Tracking::Skeleton3D::TrackerData& tracker() { return *data.skeleton3DTrackerData; }
    BV::TrackingData data;
};

glm::quat turn(float degrees, glm::vec3 axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); }

// Joints named in order, each posed by its model matrix (the local one is that matrix too).
Skeleton3DData skeleton(const std::vector<std::pair<std::string, glm::mat4>>& joints, bool tracked = true) {
    Skeleton3DData made;
    for (const auto& [name, pose] : joints) {
        // The size before the push is the index the joint is about to get, so "hips", "hand" map
        // to 0 and 1. A repeated name would point to its last joint while the earlier one stayed
        // in the list.
        made.jointDefinitions[name] = static_cast<std::uint32_t>(made.joints.size());
        BV::Tracking::Skeleton3D::Skeleton3DJoint joint;
        joint.name = name;
        joint.modelTransform = pose;
        joint.localTransform = pose;
        joint.isTracked = tracked;
        made.joints.push_back(joint);
    }
    return made;
}

// Compares rotations, not components: q and -q turn alike, hence the absolute dot product, which
// is 1 for equal unit quaternions. It is the cosine of half the angle between them, so the
// tolerance of 1e-5 lets through about half a degree.
void expectQuat(const glm::quat& seen, const glm::quat& expected, const std::string& what = "") {
    EXPECT_NEAR(std::abs(glm::dot(seen, expected)), 1.0f, 1e-5f)
        << what << ": " << seen.x << " " << seen.y << " " << seen.z << " " << seen.w;
}

// A root that carries the component, with a hand and a head object below it, each bound to the
// joint of the same name. The scene is declared before the objects and the component, so it is
// destroyed after these pointers are released.
struct Body {
    Body() {
        root = scene->addSceneObject("root");
        // The parent is turned so that world and local rotations differ; with an identity parent,
        // mixing them up would go unnoticed.
        root->getTransform()->setLocalRotation(PARENT);
        hand = scene->addSceneObject("hand");
        // The hand is attached before the head; the copy test relies on this order when it takes
        // child 0 as the hand and child 1 as the head.
        hand->setParent(root.get(), false);
        head = scene->addSceneObject("head");
        head->setParent(root.get(), false);
        component = std::make_shared<JointTracking3D>();
        root->addComponent(component);
        // Adding the component may already have woken it, and it must not be woken twice.
        if (!component->isAwake())
            component->awake();
        component->setJoint("hand", hand);
        component->setJoint("head", head);
    }
    // Gives the frame to the tracking system first and then calls the component directly, so a
    // test can step tracking without running the whole scene.
    void frame(SkeletonFrame& f) {
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&f);
        component->onTrackingDataUpdated(&f);
    }
    // Evaluates one expression with j as the component. The source lands behind a return, so
    // several steps have to be joined with the comma operator, and the body's root must stay the
    // scene's first root object.
    std::string eval(const std::string& source) {
        return Testing::evalScript(*scene,
                                   "(function (j) { return " + source +
                                       "; })(scene.getRootObject(0).getComponent('Component.JointTracking3D'))");
    }

    const glm::quat PARENT = turn(30.0f, {0, 0, 1});
    // The scale of 2 keeps the upper part of this matrix from being a pure rotation, so it has to
    // be divided out before a quaternion is taken. The translation is leftmost and therefore stays
    // (0.5, 1, 0), unscaled and unturned.
    const glm::mat4 HAND_NEUTRAL = glm::translate(glm::mat4(1.0f), {0.5f, 1.0f, 0.0f}) *
                                   glm::mat4_cast(turn(50.0f, {0, 1, 0})) *
                                   glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    // Has no rotation, so converting the head's initial rotation against this pose leaves it
    // unchanged.
    const glm::mat4 HEAD_NEUTRAL = glm::translate(glm::mat4(1.0f), {0.0f, 1.7f, 0.0f});

    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> root, hand, head;
    std::shared_ptr<JointTracking3D> component;
};

TEST(JointTracking3D, PlacesObjectsOnTheFirstSkeletonsJointsTurnedAgainstTheNeutralPose) {
    Body body;
    EXPECT_EQ(body.component->getTrackingRequirement(), 0x40000000u);
    SkeletonFrame f;
    f.tracker().trackingState = TrackingSupportState::Supported;
    // "hips" has no bound object and "head" is bound but missing here: the supported names must
    // come from the neutral skeleton, in its joint order, and not from the bindings.
    f.tracker().neutralSkeleton = skeleton({{"hips", glm::mat4(1.0f)}, {"hand", body.HAND_NEUTRAL}});
    const glm::mat4 moved =
        glm::translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f}) * glm::mat4_cast(turn(80.0f, {1, 1, 0}));
    f.tracker().skeletons.push_back(skeleton({{"hand", body.HAND_NEUTRAL}}));
    // If this skeleton were used, the hand would end up at (1, 2, 3) instead of its neutral place.
    f.tracker().skeletons.push_back(skeleton({{"hand", moved}}));
    // A marker position no joint has, to show that the head is not touched.
    body.head->getTransform()->setLocalPosition({9.0f, 9.0f, 9.0f});
    body.frame(f);

    EXPECT_EQ(body.component->getTrackingSupportState(), TrackingSupportState::Supported);
    EXPECT_EQ(body.component->getSupportedJointNames(), (std::vector<std::string>{"hips", "hand"}));
    // At the neutral pose W × conjugate(N) leaves the parent's rotation; the second skeleton is ignored.
    expectQuat(body.hand->getTransform()->getWorldRotation(), body.PARENT, "neutral");
    // The joint's translation is written as the local position, so the root's 30 degrees do not
    // turn these numbers, while the rotation above is checked in world space.
    EXPECT_NEAR(glm::length(body.hand->getTransform()->getLocalPosition() - glm::vec3(0.5f, 1.0f, 0.0f)), 0.0f, 1e-5f);
    EXPECT_TRUE(body.component->getIsTracking("hand"));
    EXPECT_FALSE(body.component->getIsTracking("head"));
    EXPECT_EQ(body.head->getTransform()->getLocalPosition(), glm::vec3(9.0f)) << "a joint the skeleton lacks";

    // Moved joint: the object turns by the joint's rotation relative to the neutral one.
    SkeletonFrame next;
    next.tracker().trackingState = TrackingSupportState::Supported;
    next.tracker().neutralSkeleton = f.tracker().neutralSkeleton;
    // The joint is marked as not tracked, yet its pose is still applied; only getIsTracking
    // changes.
    next.tracker().skeletons.push_back(skeleton({{"hand", moved}}, false));
    body.frame(next);
    // Gives the pure rotation of a matrix, here the 50 degrees about y without the scale of 2.
    const glm::quat neutral = JointTracking3D::getTransformRotation(body.HAND_NEUTRAL);
    expectQuat(neutral, turn(50.0f, {0, 1, 0}), "scale divided out");
    // The factors are parent, current joint W, then conjugate of the neutral N. The order matters
    // because W turns about (1, 1, 0) and N about y. With W equal to N the last two cancel, which
    // is the neutral case above.
    expectQuat(body.hand->getTransform()->getWorldRotation(),
               body.PARENT * turn(80.0f, {1, 1, 0}) * glm::conjugate(neutral), "moved");
    EXPECT_FALSE(body.component->getIsTracking("hand"));

    // Frames without a usable neutral skeleton change nothing, not even the state.
    SkeletonFrame empty;
    // Skeletons are present but the neutral one has no joints, so this state must not be taken
    // over. The null frame after it must be accepted as well.
    empty.tracker().trackingState = TrackingSupportState::Unsupported;
    empty.tracker().skeletons = next.tracker().skeletons;
    body.frame(empty);
    body.component->onTrackingDataUpdated(nullptr);
    EXPECT_EQ(body.component->getTrackingSupportState(), TrackingSupportState::Supported);
    // No skeletons: the neutral part still runs, nothing moves.
    SkeletonFrame neutralOnly;
    neutralOnly.tracker().trackingState = TrackingSupportState::Initializing;
    neutralOnly.tracker().neutralSkeleton = f.tracker().neutralSkeleton;
    const glm::quat before = body.hand->getTransform()->getWorldRotation();
    body.frame(neutralOnly);
    EXPECT_EQ(body.component->getTrackingSupportState(), TrackingSupportState::Initializing);
    // Exact equality is meant: the rotation must not even be recomputed.
    EXPECT_EQ(body.hand->getTransform()->getWorldRotation(), before);
}

// Follows the stored initial rotation r through its life. It is kept raw while no neutral pose N
// is known, becomes conjugate(N) * r once one arrives, and goes back to identity when the joint is
// bound again.
TEST(JointTracking3D, InitialRotationIsStoredRawUntilTheNeutralPoseAndResetByRebinding) {
    Body body;
    const glm::quat r = turn(20.0f, {1, 0, 0});
    const glm::quat neutral = JointTracking3D::getTransformRotation(body.HAND_NEUTRAL);
    body.component->setInitialRotation("hand", r);
    // No object is bound to this name, so the call must neither fail nor create an entry, as
    // checked further down.
    body.component->setInitialRotation("nobody", r);
    expectQuat(body.component->getJoints().at("hand").initialRotation, r, "before the neutral pose");

    SkeletonFrame f;
    f.tracker().neutralSkeleton = skeleton({{"hand", body.HAND_NEUTRAL}, {"head", body.HEAD_NEUTRAL}});
    body.frame(f);
    expectQuat(body.component->getJoints().at("hand").initialRotation, glm::conjugate(neutral) * r, "converted");
    // With the neutral pose known, r is converted inside the setter. The result starts from the
    // new r; building on the stored value would apply conjugate(N) twice.
    body.component->setInitialRotation("hand", r);
    expectQuat(body.component->getJoints().at("hand").initialRotation, glm::conjugate(neutral) * r, "at once");
    EXPECT_FALSE(body.component->getJoints().contains("nobody"));

    // Binding resets the entry even for the same object. The next frame then converts identity,
    // which leaves just conjugate(N).
    body.component->setJoint("hand", body.hand);
    expectQuat(body.component->getJoints().at("hand").initialRotation, glm::quat(1, 0, 0, 0), "rebound");
    body.frame(f);
    expectQuat(body.component->getJoints().at("hand").initialRotation, glm::conjugate(neutral), "next frame");

    // Local matrices for the neutral pose when the transform type says so.
    body.component->setTransformType(TransformType::Local);
    // Joint 0 is the hand. Its model matrix still turns 50 degrees about y while the local one now
    // turns 10 about z, so the result tells which matrix was used.
    f.tracker().neutralSkeleton.joints[0].localTransform = glm::mat4_cast(turn(10.0f, {0, 0, 1}));
    // Binding again starts from identity, so the expected value is the bare conjugate of the local
    // rotation.
    body.component->setJoint("hand", body.hand);
    body.frame(f);
    expectQuat(body.component->getJoints().at("hand").initialRotation, glm::conjugate(turn(10.0f, {0, 0, 1})));
}

TEST(JointTracking3D, ScriptsBindJointsReadStateAndSeeTheEnumerations) {
    Body body;
    EXPECT_EQ(body.eval("j.getJoint('hand').name"), "hand");
    // Asking for an unbound joint throws in the script, and evalScript returns the error as text.
    EXPECT_EQ(body.eval("j.getJoint('foot')"), "ERROR: JointTracking3D getJoint(): no joint named - foot");
    // Binding null removes the entry, and isTracking answers false for an unbound joint where
    // getJoint would throw.
    EXPECT_EQ(body.eval("(j.setJoint('hand', null), j.isTracking('hand'))"), "false");
    EXPECT_FALSE(body.component->getJoints().contains("hand"));
    // The joint name is only a key: the object bound to it may have another name and may serve two
    // joints at once.
    EXPECT_EQ(body.eval("(j.setJoint('hand', j.getJoint('head')), j.getJoint('hand').name)"), "head");
    // No frame has arrived yet, so there is no neutral skeleton to take names from.
    EXPECT_EQ(body.eval("j.supportedJointNames.length"), "0");
    EXPECT_EQ(body.eval("(j.supportedJointNames = ['x'])"), "ERROR: Property is read-only");
    EXPECT_EQ(body.eval("j.getTrackingSupportState() === JointTracking3D.TrackingSupportState.NotInitialized"), "true");
    // Joining the values pins the numbers that scripts see, not just the names.
    EXPECT_EQ(body.eval("[JointTracking3D.TransformType.Local, JointTracking3D.TransformType.Model,"
                        " JointTracking3D.TrackingSupportState.Supported].join()"),
              "0,1,3");
    // The script quat takes w first like glm, so this is half a turn about y; with w last it would
    // be about z and the check would fail. No neutral pose is known yet, so it is stored raw.
    EXPECT_EQ(body.eval("(j.setInitialRotation('head', new quat(0, 0, 1, 0)), 'ok')"), "ok");
    expectQuat(body.component->getJoints().at("head").initialRotation, glm::quat(0, 0, 1, 0));

    // A transform type outside the enumeration is kept as it is and behaves as Model.
    EXPECT_EQ(body.eval("(j.transformType = 7, j.transformType)"), "7");
    SkeletonFrame f;
    f.tracker().neutralSkeleton = skeleton({{"head", body.HEAD_NEUTRAL}});
    // The local matrix has y = 0 and the model matrix y = 1.7, so the height alone shows which one
    // placed the head.
    f.tracker().neutralSkeleton.joints[0].localTransform = glm::translate(glm::mat4(1.0f), {5.0f, 0.0f, 0.0f});
    f.tracker().skeletons.push_back(f.tracker().neutralSkeleton);
    body.frame(f);
    EXPECT_NEAR(body.head->getTransform()->getLocalPosition().y, 1.7f, 1e-5f) << "the model matrix";
    EXPECT_EQ(body.eval("j.supportedJointNames.join()"), "head");
}

TEST(JointTracking3D, ConfigurationReachesTheTrackerParametersWhileItHasAFile) {
    Body body;
    QuorTesting::TempFolder temp;
    // The content does not matter here, since the test looks only at the paths handed on.
    temp.write("body/sk3d_config.json", "{}");
    auto config = std::make_shared<Primitives::BinAsset>(
        body.scene.get(), std::make_shared<Resources::BinFileProvider>(
                              body.scene.get(), BV::IO::FileInfo("body/sk3d_config.json", temp.path() + "/",
                                                                 Serialization::FileLocation::ABSOLUTE)));
    BV::TrackingParameters parameters;
    // A marker value: a component without a configuration must leave the parameters as they are,
    // not clear them.
    parameters.skeleton3DParameters->configFolder = "earlier";
    body.component->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.skeleton3DParameters->configFolder, "earlier") << "no configuration yet";

    SkeletonFrame f;
    f.tracker().neutralSkeleton = skeleton({{"hand", body.HAND_NEUTRAL}});
    // Fills the supported names first, so that their clearing by setConfig can be seen.
    body.frame(f);
    body.component->setConfig(config);
    EXPECT_TRUE(body.component->getSupportedJointNames().empty()) << "refilled by the next neutral skeleton";
    body.component->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.skeleton3DParameters->configRelativePath, "body/sk3d_config.json");
    // configFolder receives the full path of the file itself, while configRelativePath keeps the
    // path the asset was given.
    EXPECT_EQ(parameters.skeleton3DParameters->configFolder, temp.file("body/sk3d_config.json"));

    // An asset that yields no file, or none at all, stops feeding the tracker.
    for (auto none :
         {std::make_shared<Primitives::BinAsset>(body.scene.get(), nullptr), std::shared_ptr<Primitives::BinAsset>()}) {
        // The first pass replaces a configuration that was feeding the tracker, so dropping it is
        // tested as well as never having one.
        body.component->setConfig(none);
        // Fresh parameters for each case, since values left from the working configuration would
        // hide whether anything was written.
        BV::TrackingParameters untouched;
        body.component->updateTrackingParameters(untouched);
        EXPECT_TRUE(untouched.skeleton3DParameters->configFolder.empty());
        EXPECT_TRUE(untouched.skeleton3DParameters->configRelativePath.empty());
    }
}

TEST(JointTracking3D, SceneFileKeepsBindingsAndTransformTypeAndCopiesBindTheirOwnObjects) {
    Body body;
    // A value outside the enumeration has to survive both the file and the copy, without being
    // clamped or refused.
    body.component->setTransformType(static_cast<TransformType>(7));
    Serialization::BinarySerializer writer;
    // The component writes its fields into the object opened by the caller, so the reader below
    // must open one of the same name.
    writer.begin("component");
    body.component->write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);

    auto read = std::make_shared<JointTracking3D>();
    Serialization::BinaryDeserializer reader(bytes, body.scene.get());
    reader.begin("component");
    read->read(&reader);
    reader.end();
    // References are settled only after the whole stream is read, so the empty joint map below is
    // the final result and not one still waiting for its objects.
    reader.resolveReferences();
    EXPECT_EQ(static_cast<int32_t>(read->getTransformType()), 7);
    EXPECT_TRUE(read->getJoints().empty()) << "objects the file does not hold bind nothing";

    // A copy of the body binds its copied joints, not the original's objects; a joint
    // outside the copy stays shared.
    auto outside = body.scene->addSceneObject("outside");
    // A joint can be bound under a name no skeleton has mentioned yet.
    body.component->setJoint("prop", outside);
    auto holder = body.scene->addSceneObject("holder");
    auto copiedRoot = holder->copyWholeHierarchyShallow(body.root.get());
    ASSERT_TRUE(copiedRoot);
    auto copy = std::dynamic_pointer_cast<JointTracking3D>(copiedRoot->getComponent(JointTracking3D::typeNameString));
    ASSERT_TRUE(copy);
    // Checked before the children are taken by index below.
    ASSERT_EQ(copiedRoot->getChildrenCount(), 2u);
    // Being different from the original is not enough, so the next line also requires the copy's
    // own child.
    EXPECT_NE(copy->getJoint("hand"), body.hand);
    EXPECT_EQ(copy->getJoint("hand"), copiedRoot->getChild(0));
    EXPECT_EQ(copy->getJoint("head"), copiedRoot->getChild(1));
    EXPECT_EQ(copy->getJoint("prop"), outside);
    EXPECT_EQ(static_cast<int32_t>(copy->getTransformType()), 7);
}

}  // namespace
