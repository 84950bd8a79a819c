// Components that turn or place their object from others: look-at, rotator, restriction,
// sprite aligner and spline records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/LookAtComponent.h"
#include "Src/Diorel/Components/Interaction/Rotator.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Components/Interaction/SpriteAligner.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Common/TimeMachine.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

// Builds small scenes in memory, runs one component on them and compares the resulting transforms,
// messages, log lines or reread records with worked numbers. The follower tests place an object
// and what it follows, set the component's options, call its update method directly and read the
// transform back, so no frame loop is involved. Rotations are mostly compared by the absolute dot
// product of two quaternions, because q and -q are the same turn. Record tests either send a whole
// scene through a round trip or write one record by hand to feed the reader values a setter would
// refuse. Frame time comes from a process-wide time machine, which a scoped helper changes and
// puts back.
constexpr float PI = 3.14159265f;

// Turns a throw into a comparable string, so one EXPECT_EQ checks both that the action failed and
// why. An empty result means that nothing was thrown. Only std::exception is caught; any other
// thrown type leaves the helper and fails the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Checks the distance between the points, so the tolerance bounds the whole error and not each
// coordinate. The actual vector is printed because the failure text would otherwise show only the
// distance. A NaN coordinate makes the distance NaN, which fails the check.
void expectNear(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(glm::distance(actual, expected), 0.0f, tolerance) << actual.x << ", " << actual.y << ", " << actual.z;
}

// Sets the scene clock's frame time for the next updates.
struct Clock {
    // The copy of the time machine is taken in the initializer list, before the body overwrites
    // the frame time. The scene's time is reset after the base of 100 is set, so later advances
    // count from there.
    explicit Clock(Scene& scene) : scene(scene), saved(*BV::TimeMachine::Instance()) {
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene.getTime()->reset(true);
    }
    // Puts the shared time machine back even when a failed assertion leaves the test early, so
    // later tests do not inherit the made-up time.
    ~Clock() { *BV::TimeMachine::Instance() = saved; }
    // Time accumulates: advancing by 0.5 twice gives frame times 100.5 and 101. The machine is set
    // first because the scene's time is updated from it.
    void advance(double seconds) {
        now += seconds;
        BV::TimeMachine::Instance()->lastFrameTime = 100.0 + now;
        scene.getTime()->update();
    }
    // Held by reference, so the clock must not outlive the scene. Declaring it after the scene in
    // a test gives the right order of destruction.
    Scene& scene;
    BV::TimeMachine saved;
    double now = 0.0;
};

// An aimer at the origin and a target five units down -Z. The scene has to stay the first member:
// members are initialized in order of declaration, and both objects are created through it.
struct LookAtScene {
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object = scene->addSceneObject("aimer");
    std::shared_ptr<SceneObject> target = scene->addSceneObject("target");
    std::shared_ptr<LookAtComponent> look = std::make_shared<LookAtComponent>();
    LookAtScene() {
        object->addComponent(look);
        look->setTarget(target);
        target->getTransform()->setWorldPosition({0, 0, -5});
    }
    glm::quat rotation() const { return object->getTransform()->getWorldRotation(); }
};

}  // namespace

// Each of the 24 values is checked through its effect: the computed rotation must carry the
// object's aim axis onto the target direction and its up axis onto the corrected world up.
TEST(LookAtComponent, EveryAimPointsItsAxisAtTheTargetWithItsUpAxisUp) {
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // value: the object axis that aims, the one that points up.
    const std::vector<std::pair<glm::vec3, glm::vec3>> aims = {
        {X, Y},  {X, Z},  {Y, X},   {Y, Z},   {Z, X},   {Z, Y},   {X, -Y},  {X, -Z},
        {Y, -X}, {Y, -Z}, {Z, -X},  {Z, -Y},  {-X, Y},  {-X, Z},  {-Y, X},  {-Y, Z},
        {-Z, X}, {-Z, Y}, {-X, -Y}, {-X, -Z}, {-Y, -X}, {-Y, -Z}, {-Z, -X}, {-Z, -Y},
    };
    // The target off the axes, so every aim has work to do.
    const glm::vec3 where(3, -2, -6);
    for (int32_t value = 1; value <= 24; ++value) {
        SCOPED_TRACE(value);
        // A new scene for each value, so no result can depend on the rotation the previous aim
        // left behind.
        LookAtScene s;
        s.target->getTransform()->setWorldPosition(where);
        s.look->setAimVectors(value);
        s.look->updateLookAt();
        const auto& [aim, up] = aims[static_cast<std::size_t>(value - 1)];
        // The object stays at the origin, so the target's position is also the direction to it.
        // Its length is 7, which gives d = (0.4286, -0.2857, -0.8571). Taking d's share out of Y
        // and normalizing gives an expected up of about (0.128, 0.958, -0.256).
        glm::vec3 d = glm::normalize(where);
        expectNear(s.rotation() * aim, d);
        // The up axis is the world's up made perpendicular to the aim.
        expectNear(s.rotation() * up, glm::normalize(Y - d * glm::dot(d, Y)));
    }
}

// Covers three things in turn: aims with no defined answer must not write the rotation, the offset
// is applied on top of the aim, and an up vector taken from the object follows the parent.
TEST(LookAtComponent, DegenerateAimsLeaveTheRotationAndTheOffsetActsInTheObjectsFrame) {
    const glm::quat turned = glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
    struct Case {
        const char* name;
        std::function<void(LookAtScene&)> arrange;
    };
    // On the object there is no direction at all. Straight above, the direction is parallel to the
    // world's up, so no perpendicular up axis can be formed. A NaN coordinate would spread through
    // the whole rotation if it were written.
    const std::vector<Case> unchanged = {
        {"target on the object",
         [](LookAtScene& s) {
             s.target->getTransform()->setWorldPosition({0, 0, 0});
         }},
        {"target straight above",
         [](LookAtScene& s) {
             s.target->getTransform()->setWorldPosition({0, 4, 0});
         }},
        {"target at no number",
         [](LookAtScene& s) {
             s.target->getTransform()->setWorldPosition({std::numeric_limits<float>::quiet_NaN(), 0, -5});
         }},
        {"no target", [](LookAtScene& s) { s.look->setTarget(nullptr); }},
        {"target gone",
         [](LookAtScene& s) {
             s.target->destroy();
             // The fixture's own pointer has to go too, since it alone would keep the destroyed
             // object alive for a weak reference to find.
             s.target.reset();
         }},
    };
    for (const Case& c : unchanged) {
        SCOPED_TRACE(c.name);
        LookAtScene s;
        // The start is tilted on purpose: a component that wrote the identity in these cases would
        // give a dot product of cos(0.15), about 0.989, and fail.
        s.object->getTransform()->setWorldRotation(turned);
        c.arrange(s);
        s.look->updateLookAt();
        EXPECT_NEAR(std::abs(glm::dot(s.rotation(), turned)), 1.0f, 1e-6f);
    }

    LookAtScene plain;
    plain.look->setAimVectors(LookAtComponent::NEGATIVE_Z_AIM_Y_UP);
    plain.look->setOffsetRotation(glm::quat(0, 0, 0, 0));
    plain.look->updateLookAt();
    EXPECT_NEAR(std::abs(glm::dot(plain.rotation(), glm::quat(1, 0, 0, 0))), 1.0f, 1e-6f)
        << "a zero offset is the identity and -Z already aims at the target";
    plain.look->setOffsetRotation(glm::quat(1, std::numeric_limits<float>::infinity(), 0, 0));
    plain.look->updateLookAt();
    EXPECT_NEAR(std::abs(glm::dot(plain.rotation(), glm::quat(1, 0, 0, 0))), 1.0f, 1e-6f)
        << "an offset of no finite length is the identity too";
    // The offset turns about Z, the line of the aim, so -Z still points at the target while the up
    // axis rolls a quarter turn from +Y to -X. An offset applied in another frame or order could
    // not be told apart by the aim alone, hence the two checks.
    plain.look->setOffsetRotation(glm::angleAxis(PI / 2, glm::vec3(0, 0, 1)));
    plain.look->updateLookAt();
    expectNear(plain.rotation() * glm::vec3(0, 0, -1), {0, 0, -1});
    // Rolled about the aim axis.
    expectNear(plain.rotation() * glm::vec3(0, 1, 0), {-1, 0, 0});

    // The object's rest axes follow its parent, not what the component writes.
    LookAtScene parented;
    auto parent = parented.scene->addSceneObject("parent");
    parented.object->setParent(parent.get(), false);
    parented.look->setAimVectors(LookAtComponent::NEGATIVE_Z_AIM_Y_UP);
    parented.look->setWorldUpVector(LookAtComponent::ObjectY);
    // Start runs while the object's Y is still the world's Y. The expected -X can therefore only
    // come from the parent's turn made afterwards.
    parented.look->onStart();
    parent->getTransform()->setWorldRotation(glm::angleAxis(PI / 2, glm::vec3(0, 0, 1)));
    parented.look->updateLookAt();
    // The second update begins from a rotation the first one wrote and must give the same answer.
    // An up vector that fed on the component's own output could drift here.
    parented.look->updateLookAt();
    expectNear(parented.rotation() * glm::vec3(0, 1, 0), {-1, 0, 0});
}

TEST(LookAtComponent, SettersRefuseOutOfRangeValuesAndFilesReadNamesAndDefaults) {
    LookAtScene s;
    // 0 and 25 lie just outside the valid aim values 1 to 24. The check after the loop shows that
    // a refused value leaves the held one, here the initial 1, untouched.
    const std::vector<std::pair<std::function<void()>, std::string>> refused = {
        {[&] { s.look->setAimVectors(0); }, "LookAtComponent::setAimVectors: invalid value"},
        {[&] { s.look->setAimVectors(25); }, "LookAtComponent::setAimVectors: invalid value"},
        {[&] { s.look->setWorldUpVector(10); }, "LookAtComponent::setWorldUpVector: invalid value"},
        {[&] { s.look->setLookAtMode(3); }, "LookAtComponent::setLookAtMode: invalid value"},
    };
    for (const auto& [action, message] : refused)
        EXPECT_EQ(failureOf(action), message);
    EXPECT_EQ(s.look->getAimVectors(), 1);

    // Values outside the enumerations in a file read as the defaults.
    {
        // The record is written by hand because the setters throw on such values, so no component
        // could be made to save them. Reading is lenient where setting is strict: it falls back
        // and does not throw.
        BV::Diorel::Serialization::BinarySerializer writer;
        writer.begin("r");
        writer.writeInt32("aimvector", 30);
        writer.writeInt32("worldup", 0);
        writer.writeInt32("lookAtMode", 7);
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        BV::Diorel::Serialization::BinaryDeserializer reader(bytes, s.scene.get());
        LookAtComponent crafted;
        reader.begin("r");
        crafted.read(&reader);
        reader.end();
        EXPECT_EQ(crafted.getAimVectors(), 1);
        EXPECT_EQ(crafted.getWorldUpVector(), LookAtComponent::SceneY);
        EXPECT_EQ(crafted.getLookAtMode(), LookAtComponent::LookAtPoint);
    }

    // Values other than the defaults, so a field lost on the way would show. The world up is left
    // alone to check that a default survives as well.
    s.look->setAimVectors(20);
    s.look->setLookAtMode(LookAtComponent::LookAtDirection);
    // Each part is exactly representable and the squares sum to 1 (4 x 0.25), so the value can be
    // compared for equality after the round trip.
    s.look->setOffsetRotation(glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
    for (SceneForm form : {SceneForm::Binary, SceneForm::Flat}) {
        SCOPED_TRACE(Testing::formName(form));
        auto read = Testing::roundTrip(*s.scene, form);
        auto look = Testing::findComponent<LookAtComponent>(*read, "aimer");
        ASSERT_TRUE(look);
        EXPECT_EQ(look->getAimVectors(), 20);
        EXPECT_EQ(look->getWorldUpVector(), LookAtComponent::SceneY);
        EXPECT_EQ(look->getLookAtMode(), LookAtComponent::LookAtDirection);
        EXPECT_EQ(look->getOffsetRotation(), glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
        ASSERT_TRUE(look->getTarget().lock());
        EXPECT_EQ(look->getTarget().lock()->getName(), "target");
    }
}

// The configured rotation is a rate per second, and each update applies the part that belongs to
// the frame time. Three quarters of a turn equals a quarter turn backwards, so half a second of it
// gives -PI / 4, not 3 * PI / 4.
TEST(Rotator, EachUpdateTurnsByTheFramesShareAlongTheShorterArc) {
    const glm::vec3 Y(0, 1, 0);
    struct Case {
        const char* name;
        glm::quat rotation;
        double dt;
        float turned;  // radians about +Y
    };
    const std::vector<Case> cases = {
        {"identity", glm::quat(1, 0, 0, 0), 0.5, 0.0f},
        {"quarter, half a second", glm::angleAxis(PI / 2, Y), 0.5, PI / 4},
        {"three quarters the short way", glm::angleAxis(3 * PI / 2, Y), 0.5, -PI / 4},
        {"no time", glm::angleAxis(PI / 2, Y), 0.0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Testing::makeScene();
        auto object = scene->addSceneObject("spun");
        // A tilt about another axis makes the order of multiplication matter. With an identity
        // start, turning before or after it would look the same.
        const glm::quat start = glm::angleAxis(0.4f, glm::vec3(1, 0, 0));
        object->getTransform()->setLocalRotation(start);
        auto rotator = std::make_shared<Rotator>();
        rotator->setRotation(c.rotation);
        object->addComponent(rotator);
        Clock clock(*scene);
        // The frame time must be in place before the update, which is called by hand here and
        // reads the time of the scene.
        clock.advance(c.dt);
        rotator->onUpdate();
        // The turn stands on the left of the start, so it acts about the parent's Y axis and not
        // about the object's own tilted one.
        glm::quat expected = glm::angleAxis(c.turned, Y) * start;
        EXPECT_NEAR(std::abs(glm::dot(object->getTransform()->getLocalRotation(), expected)), 1.0f, 1e-5f);
    }
}

// The first two cameras are each unusable for one reason, the layer or the disabled state, and
// come before the good one, so simply taking the first camera found would fail.
TEST(RestrictionComponent, FollowsTheFirstUsableCameraAndTurnsZAlongItsRay) {
    auto scene = Testing::makeScene();
    auto add = [&](const char* name, uint32_t layer, bool enabled) {
        auto object = scene->addSceneObject(name);
        object->setLayer(layer);
        auto camera = std::make_shared<Camera>();
        object->addComponent(camera);
        camera->setEnabled(enabled);
        return camera;
    };
    add("other layer", 2, true);
    add("disabled", 1, false);
    auto usable = add("usable", 1 | 4, true);

    auto object = scene->addSceneObject("restricted");
    object->getTransform()->setWorldPosition({5, 0, 0});
    auto restriction = std::make_shared<RestrictionComponent>();
    object->addComponent(restriction);
    BV::Testing::LogCapture log;
    restriction->onUpdate();
    EXPECT_TRUE(log.lines().empty()) << "not following: nothing happens";
    EXPECT_EQ(object->getTransform()->getWorldRotation(), glm::quat(1, 0, 0, 0));

    restriction->setShouldFollowCamera(true);
    restriction->onUpdate();
    EXPECT_EQ(restriction->getCamera(), usable);
    // The message is logged by the update that has to look for a camera. The camera is then kept,
    // so the count must still be 1 after the next update.
    EXPECT_EQ(log.count("Camera is not set"), 1u);
    // The camera is at the origin and the object at (5, 0, 0), so the ray from camera to object is
    // +X and the object's Z must turn onto it.
    expectNear(object->getTransform()->getWorldRotation() * glm::vec3(0, 0, 1), {1, 0, 0});
    glm::quat settled = object->getTransform()->getWorldRotation();
    // Updating an object that is already aligned must not turn it further, as a relative turn
    // applied again would.
    restriction->onUpdate();
    EXPECT_NEAR(std::abs(glm::dot(object->getTransform()->getWorldRotation(), settled)), 1.0f, 1e-6f);
    EXPECT_EQ(log.count("Camera is not set"), 1u);

    // Facing the camera already (and on the camera itself): nothing changes, nothing breaks.
    for (glm::vec3 where : {glm::vec3(0, 0, -5), glm::vec3(0, 0, 0)}) {
        object->getTransform()->setWorldRotation(glm::quat(1, 0, 0, 0));
        object->getTransform()->setWorldPosition(where);
        restriction->onUpdate();
        EXPECT_EQ(object->getTransform()->getWorldRotation(), glm::quat(1, 0, 0, 0));
    }
}

// Only the depth of the starting position matters: it is limited to near + 1 and far - 1, here 2
// to 99, and the sideways place comes from the binding point alone.
TEST(SpriteAligner, FillsTheViewAtItsDepthAndKeepsOneUnitInsideTheClipDistances) {
    auto scene = Testing::makeScene();
    auto cameraObject = scene->addSceneObject("camera");
    auto camera = std::make_shared<Camera>();
    cameraObject->addComponent(camera);
    camera->setFov(60.0f * PI / 180.0f);
    camera->setAspect(1.5f);
    camera->setNear(1.0f);
    camera->setFar(100.0f);
    auto object = scene->addSceneObject("sprite");
    auto aligner = std::make_shared<SpriteAligner>();
    object->addComponent(aligner);
    aligner->setCamera(camera);

    struct Case {
        glm::vec3 from;
        glm::vec2 bindingPoint;
        glm::vec3 position;
    };
    // At depth 10 half the view's height is 10 * tan(30 degrees) = 5.773503, and half its width is
    // 1.5 times that, 8.660254. A binding point of 1 is thus the edge of the view and 0 its
    // centre. A start behind the camera, z = 5, also ends at the nearest allowed depth.
    const std::vector<Case> cases = {
        {{0, 0, -10}, {0, 0}, {0, 0, -10}},
        {{0, 0, -10}, {1, 0}, {8.660254f, 0, -10}},
        {{0, 0, -10}, {0, 1}, {0, 5.773503f, -10}},
        {{3, 0, -10}, {0, 0}, {0, 0, -10}},
        {{0, 0, 5}, {0, 0}, {0, 0, -2}},
        {{0, 0, -1.5f}, {0, 0}, {0, 0, -2}},
        {{0, 0, -200}, {0, 0}, {0, 0, -99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from.x) + " " + std::to_string(c.from.z));
        object->getTransform()->setWorldPosition(c.from);
        aligner->setBindingPoint(c.bindingPoint);
        aligner->updateSpriteAligner();
        expectNear(object->getTransform()->getWorldPosition(), c.position, 1e-3f);
    }
    // The last case left the sprite at depth 99, so the depth is set again. The expected scale is
    // the full view at depth 10, twice the half sizes above.
    object->getTransform()->setWorldPosition({0, 0, -10});
    aligner->setBindingPoint({0, 0});
    aligner->updateSpriteAligner();
    expectNear(object->getTransform()->getWorldScale(), {17.320508f, 11.547005f, 1}, 1e-3f);

    // With these distances near + 1 = 2 lies beyond far - 1 = 0.5, so both margins cannot be kept
    // at once.
    camera->setFar(1.5f);
    object->getTransform()->setWorldPosition({0, 0, -40});
    aligner->updateSpriteAligner();
    EXPECT_NEAR(object->getTransform()->getWorldPosition().z, -1.5f, 1e-4f) << "near 1, far 1.5: depth 1.5";

    EXPECT_EQ(failureOf([&] { SpriteAligner().setCamera(nullptr); }), "");
    auto child = scene->addSceneObject("under the sprite");
    // A camera below the sprite would move with the object that is being placed from it, so the
    // result could never settle. The refusal comes before the old camera is replaced.
    child->setParent(object.get(), false);
    auto childCamera = std::make_shared<Camera>();
    child->addComponent(childCamera);
    EXPECT_EQ(failureOf([&] { aligner->setCamera(childCamera); }),
              "Aligner: Camera can't be a child of aligned object");
    EXPECT_EQ(aligner->getCamera(), camera);

    // The same refusal while reading a scene record keeps the camera held before.
    auto holder = scene->addSceneObject("read sprite");
    auto readAligner = std::make_shared<SpriteAligner>();
    holder->initComponent(readAligner);  // attached, not awake: it may still be read
    readAligner->setCamera(camera);
    auto below = scene->addSceneObject("under the read sprite");
    below->setParent(holder.get(), false);
    auto belowCamera = std::make_shared<Camera>();
    below->addComponent(belowCamera);
    BV::Diorel::Serialization::BinarySerializer writer;
    writer.begin("r");
    writer.writeReferenceGeneric("camera", std::shared_ptr<Serialization::SerializableWithUID>(belowCamera),
                                 "Component.Camera");
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    BV::Diorel::Serialization::BinaryDeserializer reader(bytes, scene.get());
    // The record holds only a reference, not the camera itself, so the reader must be told which
    // live object the identifier stands for before references are resolved.
    reader.getMappingContext()->addResolvingReference(belowCamera->getUid(), belowCamera);
    // Reading and resolving are wrapped together, so the refusal is caught whichever of the two
    // steps raises it.
    EXPECT_EQ(failureOf([&] {
                  reader.begin("r");
                  readAligner->read(&reader);
                  reader.end();
                  reader.resolveReferences();
              }),
              "Aligner: Camera can't be a child of aligned object");
    EXPECT_EQ(readAligner->getCamera(), camera);
}

TEST(SpriteAligner, LegacyPlacementByCoreVersionAndOrthographicCameras) {
    auto scene = Testing::makeScene();
    auto camera = std::make_shared<Camera>();
    scene->addSceneObject("camera")->addComponent(camera);
    camera->setNear(1.0f);
    auto object = scene->addSceneObject("sprite");
    auto aligner = std::make_shared<SpriteAligner>();
    object->addComponent(aligner);
    aligner->setCamera(camera);
    // Closer than near + 1: only the current placement pulls it back.
    struct Case {
        int32_t version;
        int32_t behavior;
        float depth;
    };
    // The current placement needs both core version 84 and the fixed behavior. Version 83 ignores
    // the behavior setting, and Legacy keeps the old placement even at 84. Only the fixed one
    // moves depth 0.5 to near + 1 = 2.
    for (const Case& c : {Case{83, SpriteAligner::PositioningFixed, -0.5f},
                          Case{84, SpriteAligner::PositioningFixed, -2.0f}, Case{84, SpriteAligner::Legacy, -0.5f}}) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.behavior));
        scene->setExporterCoreVersion(c.version);
        aligner->setSpriteAlignerBehavior(c.behavior);
        object->getTransform()->setLocalPosition({0, 0, -0.5f});
        // The late update is what chooses between the placements, so it is called here in place of
        // either placement method.
        aligner->onLateUpdate();
        EXPECT_NEAR(object->getTransform()->getLocalPosition().z, c.depth, 1e-4f);
    }

    // The camera's size is the full height of the view: half is 2, and half the width is 2 * 2.5 =
    // 5. The binding point then gives x = 0.5 * 5 = 2.5 and y = -0.5 * 2 = -1. The scale is the
    // full 10 by 4 view times the size, 5 by 8. The depth stays as it was.
    camera->setCameraType(CameraType::Orthographic);
    camera->setSize(4.0f);
    camera->setAspect(2.5f);
    aligner->setBindingPoint({0.5f, -0.5f});
    aligner->setSize({0.5f, 2.0f});
    object->getTransform()->setLocalPosition({0, 0, -3});
    aligner->updateSpriteAlignerDeprecated();
    expectNear(object->getTransform()->getLocalPosition(), {2.5f, -1.0f, -3.0f});
    expectNear(object->getTransform()->getLocalScale(), {5, 8, 1});

    aligner->setBindingPoint({0.5f, -1.0f});
    aligner->setSize({1.0f, 1.0f});
    const std::string text = aligner->toString();
    // Only the tail of the text is compared, so what comes before it may change freely. If the
    // label is missing, substr throws and the test fails.
    EXPECT_EQ(text.substr(text.find(", bindingPoint")),
              ", bindingPoint: vec2(0.500000, -1.000000), size: vec2(1.000000, 1.000000)");
}

TEST(SplineComponent, RecordsCarryLengthCountAndWholePoints) {
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("spline");
    auto spline = std::make_shared<SplineComponent>();
    object->addComponent(spline);
    // A spline without points must survive writing and reading too, before any are added.
    auto empty = Testing::roundTrip(*scene, SceneForm::Binary);
    EXPECT_TRUE(Testing::findComponent<SplineComponent>(*empty, "spline")->getPoints().empty());

    for (glm::vec3 p : {glm::vec3(0, 0, 0), glm::vec3(3, 4, 0), glm::vec3(6, 8, 12)})
        spline->addPoint(p);
    EXPECT_FLOAT_EQ(spline->getLength(), 18.0f) << "5 + 13";
    for (SceneForm form : {SceneForm::Binary, SceneForm::Flat}) {
        auto read = Testing::roundTrip(*scene, form);
        EXPECT_EQ(Testing::findComponent<SplineComponent>(*read, "spline")->getPoints(), spline->getPoints());
    }

    // The block decides, whole points only.
    BV::Diorel::Serialization::BinarySerializer writer;
    writer.begin("r");
    // The count claims nine points, but the block holds seven floats, 28 bytes. Two whole points
    // take 24 of them, and the single float left over is dropped. Trusting the count would mean
    // reading past the block.
    writer.writeUInt32("pointCount", 9);
    const float floats[7] = {1, 2, 3, 4, 5, 6, 7};
    writer.writeBytes("points", floats, sizeof floats);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    BV::Diorel::Serialization::BinaryDeserializer reader(bytes, scene.get());
    SplineComponent partial;
    BV::Testing::LogCapture log;
    reader.begin("r");
    partial.read(&reader);
    reader.end();
    // An assertion and not an expectation, because the next line indexes the second point.
    ASSERT_EQ(partial.getPoints().size(), 2u);
    EXPECT_EQ(partial.getPoints()[1], glm::vec3(4, 5, 6));

    auto copyObject = scene->addSceneObject("copy");
    auto* copied = static_cast<SplineComponent*>(spline->copy(copyObject.get(), nullptr));
    // Clearing the source after copying shows that the copy has its own list of points.
    spline->clear();
    EXPECT_EQ(copied->getPoints().size(), 3u);
}
