// The gyroscope component over device-motion frames made here: the attitude in scene
// axes with its inversions, the initialiser's three modes on a scene clock the test
// advances, the one-time callback, its text, the scene file and the script surface by
// visibility level.

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Tracking/Gyroscope.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/TrackingRecords.h"

using namespace BV::Diorel;
using BV::Diorel::Components::Gyroscope;
using Mode = Gyroscope::Mode;

namespace {

// Camera types as the frames report them. The inversion for the front camera depends on this
// number.
constexpr int32_t FRONT = 0;
constexpr int32_t BACK = 1;
// A quarter turn about x, with w first: cos 45° and sin 45° are both 0.7071. The tests expect it
// to be multiplied on the right of the device's attitude.
const glm::quat QUARTER_X(0.70710677f, 0.70710677f, 0.0f, 0.0f);

// A tracking frame with no faces and just a device-motion record. The record is returned by
// address, so the frame has to live as long as anything reads motion from it.
class MotionFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return cameraType; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    const BV::DeviceMotionTrackingData* getDeviceMotionData() const override { return &motion; }
    int32_t cameraType = BACK;
    BV::DeviceMotionTrackingData motion;
};

// Makes a frame that reports motion. The attitude goes in as a rotation matrix, the form in which
// the component receives it.
MotionFrame attitude(const glm::quat& device, int32_t cameraType = BACK) {
    MotionFrame frame;
    frame.cameraType = cameraType;
    frame.motion.isDataAvailable = true;
    frame.motion.rotationMatrix = glm::mat3_cast(device);
    return frame;
}

// Compares rotations, not components: q and -q turn an object the same way, so the absolute dot
// product has to be 1. It is the cosine of half the angle between them, so a tolerance of 1e-5
// allows about half a degree.
void expectQuat(const glm::quat& seen, const glm::quat& expected, const std::string& what = "") {
    EXPECT_NEAR(std::abs(glm::dot(seen, expected)), 1.0f, 1e-5f)
        << what << ": " << seen.x << " " << seen.y << " " << seen.z << " " << seen.w;
}

// A function of the scene's script that counts its calls in the global "initialized".
Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback countingScriptFunction(
    Scene& scene) {
    Testing::evalScript(scene, "globalThis.initialized = 0");
    duk_context* context = scene.getScriptManager()->getEngine()->getContext();
    duk_eval_string(context, "(function () { ++globalThis.initialized; })");
    auto function = std::make_shared<Scripting::ScriptCallback>();
    function->function = std::make_shared<BV::JsRef>(context);
    // The callback holds the scene as a plain pointer, so it must not be used after the scene is
    // gone.
    function->scene = &scene;
    using Callback = Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback;
    return Callback::element_type::fromScript(Events::holdScriptFunction(function));
}

// A phone object on a scene clock that moves `frameSeconds` per frame.
class Phone : public ::testing::Test {
protected:
    void SetUp() override {
        // The time machine is one object shared by the whole process. Its full state is saved here
        // and put back in TearDown, so that the invented times do not leak into other tests.
        saved_ = *BV::TimeMachine::Instance();
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene->getTime()->reset(true);
        scene->getTime()->update();
        object = scene->addSceneObject("phone");
        // Uses the value "start" has at this moment. A test that changes it in its body has to set
        // the object's rotation again itself.
        object->getTransform()->setLocalRotation(start);
    }
    void TearDown() override { *BV::TimeMachine::Instance() = saved_; }

    // Separate from SetUp so that a test can choose the mode, or check the state before waking,
    // first. The guard avoids a second awake in case adding the component already woke it.
    void wake() {
        object->addComponent(gyro);
        if (!gyro->isAwake())
            gyro->awake();
    }
    // One scene frame in the order the component needs: clock, scene time, tracking data, then the
    // component's update. Updating the component earlier would make it work with the previous
    // frame's motion and time. The result is the object's rotation afterwards.
    glm::quat frame(const MotionFrame& f, double frameSeconds = 0.1) {
        seconds_ += frameSeconds;
        BV::TimeMachine::Instance()->lastFrameTime = 100.0 + seconds_;
        scene->getTime()->update();
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&f);
        gyro->onUpdate();
        return object->getTransform()->getLocalRotation();
    }

    // Declared before the object and the component, so it is destroyed after them.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Gyroscope> gyro = std::make_shared<Gyroscope>();
    glm::quat start{1.0f, 0.0f, 0.0f, 0.0f};

private:
    BV::TimeMachine saved_;
    double seconds_ = 0.0;
};

TEST_F(Phone, TheAttitudeIsTurnedIntoSceneAxesAndInvertedAsAsked) {
    wake();
    EXPECT_EQ(gyro->getTrackingRequirement(), 0x20u);
    // A device at the identity leaves just the quarter turn about x, so x and w must both be
    // 0.7071 and the other two 0.
    const glm::quat q = frame(attitude(glm::quat(1, 0, 0, 0)));
    EXPECT_NEAR(q.x, 0.70710677f, 1e-7f);
    EXPECT_NEAR(q.w, 0.70710677f, 1e-7f);
    EXPECT_NEAR(std::abs(q.y) + std::abs(q.z), 0.0f, 1e-7f);

    const glm::quat device = glm::angleAxis(0.8f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f)));
    const glm::quat turned = device * QUARTER_X;
    struct Case {
        bool invert;
        bool invertOnFront;
        int32_t camera;
        bool inverted;
    };
    // The two switches cancel each other out: the result is inverted when exactly one of them
    // applies, and the front switch applies to the front camera alone. With both set, the front
    // camera is therefore not inverted but the back one is.
    for (const Case& c :
         {Case{false, false, FRONT, false}, Case{true, false, BACK, true}, Case{false, true, FRONT, true},
          Case{false, true, BACK, false}, Case{true, true, FRONT, false}, Case{true, true, BACK, true}}) {
        gyro->setInvertRotation(c.invert);
        gyro->setInvertOnFrontCamera(c.invertOnFront);
        const glm::quat seen = gyro->deviceRotation(glm::mat3_cast(device), c.camera);
        expectQuat(seen, c.inverted ? glm::inverse(turned) : turned,
                   std::to_string(c.invert) + std::to_string(c.invertOnFront) + std::to_string(c.camera));
        EXPECT_NEAR(glm::length(seen), 1.0f, 1e-6f);
    }
    gyro->setInvertRotation(true);
    gyro->setInvertOnFrontCamera(false);
    // The cases above call deviceRotation directly; this one goes through a whole frame, to show
    // that the update uses the same settings and the frame's camera type.
    expectQuat(frame(attitude(device, FRONT)), glm::inverse(turned), "through the update");
}

TEST_F(Phone, InterpolationEasesInOverHalfASecondAndFramesWithoutMotionWait) {
    gyro->setGyroInitializeMode(Mode::InterpolateRotation);
    wake();
    const glm::quat device = glm::angleAxis(1.1f, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::quat target = device * QUARTER_X;
    // Each frame lasts 0.1 s of a half-second blend, so the fraction grows by 0.2 and stays at 1
    // once the time is up.
    const float fractions[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (std::size_t i = 0; i < std::size(fractions); ++i) {
        // Before the third reading comes a frame without motion. The scene clock moves on by 0.1 s
        // but the blend does not, so the next reading is still expected at 0.6 and not at 0.8.
        if (i == 2) {
            MotionFrame idle = attitude(device);
            idle.motion.isDataAvailable = false;
            const glm::quat before = object->getTransform()->getLocalRotation();
            EXPECT_EQ(frame(idle), before) << "no motion: unchanged, no time taken";
        }
        // The blend runs from the original rotation to the target by total fraction. Blending from
        // the current rotation each time would give different values in between.
        expectQuat(frame(attitude(device)), glm::slerp(start, target, fractions[i]), "update " + std::to_string(i));
    }
}

TEST_F(Phone, RelativeModeKeepsTheStartAndTurnsWithTheDevice) {
    start = glm::angleAxis(0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
    object->getTransform()->setLocalRotation(start);
    gyro->setGyroInitializeMode(Mode::RelativeRotation);
    wake();
    const glm::quat first = glm::angleAxis(0.3f, glm::vec3(1.0f, 0.0f, 0.0f));
    expectQuat(frame(attitude(first)), start, "first reading");
    const glm::quat later = glm::angleAxis(-0.9f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)));
    // The first reading serves as the zero point: its inverse is applied before the current one,
    // so the start is turned by the difference alone. When both readings are equal the two factors
    // cancel and the start remains, as the first check expects.
    expectQuat(frame(attitude(later)), start * glm::inverse(first * QUARTER_X) * (later * QUARTER_X), "later");
}

TEST_F(Phone, TheCallbackRunsOnceAfterTheFirstFrameWithMotion) {
    auto state = countingScriptFunction(*scene);
    const auto calls = [this] { return Testing::evalScript(*scene, "initialized"); };
    EXPECT_THROW(gyro->setOnGyroscopeInitialized(state), BV::Exception) << "not awake yet";
    wake();
    gyro->setOnGyroscopeInitialized(state);
    MotionFrame idle;
    // Neither a frame without motion nor an update without tracking data may count as initialised,
    // so running the callbacks afterwards must still give 0.
    frame(idle);
    gyro->onUpdate();  // no tracking data held at all
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(calls(), "0");
    frame(attitude(glm::quat(1, 0, 0, 0)));
    // A second frame with motion before the callbacks run shows that the call is queued once, not
    // once per reading.
    frame(attitude(glm::quat(1, 0, 0, 0)));
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(calls(), "1");
    gyro->setOnGyroscopeInitialized(state);
    frame(attitude(glm::quat(1, 0, 0, 0)));
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(calls(), "1") << "set after the first reading: never called";
}

TEST_F(Phone, TextSceneFileAndScriptSurface) {
    wake();
    EXPECT_EQ(gyro->toString(), "Component.Gyroscope (Enabled), worldRotation: X: 0.000000, Y: 0.000000, Z: 0.000000");
    object->getTransform()->setLocalRotation(glm::angleAxis(0.25f, glm::vec3(0.0f, 1.0f, 0.0f)));
    // A turn of 0.25 radians about y appears as 0.250000, so the text gives the angles in radians.
    EXPECT_NE(gyro->toString().find("Y: 0.250000"), std::string::npos) << gyro->toString();

    gyro->setInvertOnFrontCamera(true);
    // 3 is outside the three named modes and is still accepted, so neither the component nor its
    // helper checks the range.
    gyro->setGyroInitializeMode(static_cast<Mode>(3));
    EXPECT_EQ(static_cast<int>(gyro->getGyroInitializeMode()), 3) << "the helper keeps what it is given";
    gyro->setGyroInitializeMode(Mode::RelativeRotation);
    Serialization::BinarySerializer writer;
    // The component's fields are written at the top level without a section around them, and the
    // reader below likewise opens none. The two have to agree.
    gyro->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    Gyroscope read;
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    read.read(&reader);
    EXPECT_FALSE(read.getInvertRotation());
    EXPECT_TRUE(read.getInvertOnFrontCamera());
    EXPECT_EQ(read.getGyroInitializeMode(), Mode::RelativeRotation);

    auto holder = scene->addSceneObject("holder");
    auto copy = std::dynamic_pointer_cast<Gyroscope>(holder->copyComponent(gyro));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->getInvertOnFrontCamera());
    EXPECT_EQ(copy->getGyroInitializeMode(), Mode::RelativeRotation);

    struct Level {
        int32_t visibility;
        std::string seen;
    };
    // The same probe runs in two scenes: at level 25 the script sees both members, at level 50 the
    // callback setter is undefined while the property remains.
    for (const Level& level : {Level{25, "boolean,function"}, Level{50, "boolean,undefined"}}) {
        auto lens = Testing::makeScene(level.visibility);
        auto phone = lens->addSceneObject("phone");
        auto component = std::make_shared<Gyroscope>();
        phone->addComponent(component);
        const std::string probe =
            "(function (g) { g.invertRotation = true;"
            " return [typeof g.invertRotation, typeof g.setOnGyroscopeInitialized].join(); })"
            "(scene.getRootObject(0).getComponent('Component.Gyroscope'))";
        EXPECT_EQ(Testing::evalScript(*lens, probe), level.seen) << level.visibility;
        // Checks the native side, since reading the property back in script could succeed even if
        // the assignment had merely added a script property.
        EXPECT_TRUE(component->getInvertRotation());
    }
}

}  // namespace
