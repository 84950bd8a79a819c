/*
 * Checks how a helper turns device orientations into the local rotation of one scene object, in
 * three modes, and how it stores the mode. The fixture sets the global clock to a known value,
 * binds the helper to an object with an authored rotation, and then each frame() call moves the
 * clock, the scene time and the helper in that order. Results are read back from the object's
 * transform, so the helper's write to the object is covered too. The callback test also drains the
 * scene's event queue, and the storage test needs no scene at all.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Infrastructure/GyroInitializationHelper.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using Infrastructure::GyroscopeInitialization::GyroInitializationHelper;
using Mode = Infrastructure::GyroscopeInitialization::GyroscopeInitializationMode;

namespace {
// Seconds per simulated frame. Fifteen of them make the half second of the blend, so a run of 20
// frames also covers some frames after its end.
constexpr double FRAME = 1.0 / 30.0;

// A function of the scene's script that counts its calls in the global "initialized".
GyroInitializationHelper::InitializedCallback countingScriptFunction(Scene& scene) {
    // The counter needs its start value first: ++ on an undefined global would give NaN and not a
    // count.
    Testing::evalScript(scene, "globalThis.initialized = 0");
    duk_context* context = scene.getScriptManager()->getEngine()->getContext();
    // Evaluating leaves the function on the Duktape stack. The JsRef below gets only the context,
    // so the function has to be there still when it is made.
    duk_eval_string(context, "(function () { ++globalThis.initialized; })");
    auto function = std::make_shared<Scripting::ScriptCallback>();
    function->function = std::make_shared<BV::JsRef>(context);
    function->scene = &scene;
    return GyroInitializationHelper::InitializedCallback::element_type::fromScript(
        Events::holdScriptFunction(function));
}

// An object with an authored rotation on a scene clock the test advances frame by frame.
class Gyro : public ::testing::Test {
protected:
    // The engine clock is set before the scene time is reset and updated, so the first frame()
    // measures a step of 1/30 s and not a jump from the time an earlier test left.
    void SetUp() override {
        // The time machine is shared by the whole process; this copy lets TearDown put it back for
        // the tests that follow.
        saved_ = *BV::TimeMachine::Instance();
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene->getTime()->reset(true);
        scene->getTime()->update();
        object = scene->addSceneObject("phone");
        // Set before onStart, so the helper meets the object with the rotation that the blend and
        // relative tests expect as their starting point.
        object->getTransform()->setLocalRotation(authored);
        helper.onStart(object.get());
    }
    void TearDown() override { *BV::TimeMachine::Instance() = saved_; }

    // One frame later, with the device at `device`.
    glm::quat frame(const glm::quat& device) {
        // The n-th call puts the engine clock at 100 + n/30. The scene time has to be updated
        // before the helper runs, or the helper would see no time pass in this frame.
        seconds_ += FRAME;
        BV::TimeMachine::Instance()->lastFrameTime = 100.0 + seconds_;
        scene->getTime()->update();
        helper.onUpdate(device);
        return object->getTransform()->getLocalRotation();
    }

    // GoogleTest builds a new fixture for each test, so no mode, blend progress or callback
    // carries over from one test to the next.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<SceneObject> object;
    GyroInitializationHelper helper;
    // angleAxis needs a unit axis, hence the normalize calls. The two rotations differ in both
    // axis and angle, so following, blending and keeping give different results.
    const glm::quat authored = glm::angleAxis(0.7f, glm::normalize(glm::vec3(0, 1, 0.3f)));
    const glm::quat device = glm::angleAxis(-1.2f, glm::normalize(glm::vec3(1, 0, 0.5f)));

private:
    BV::TimeMachine saved_;
    double seconds_ = 0.0;
};

// The absolute dot product of two unit quaternions is the cosine of half the angle between them,
// so the limit of 1 - 1e-5 accepts a difference of about 0.009 radians, or half a degree.
void expectNear(const glm::quat& actual, const glm::quat& expected, const std::string& what) {
    // q and -q are one rotation.
    EXPECT_GT(std::abs(glm::dot(actual, expected)), 1.0f - 1e-5f) << what;
}
}  // namespace

// The mode is left at the helper's default, and the authored rotation must leave no trace in the
// result.
TEST_F(Gyro, NoneFollowsTheDeviceFromTheFirstFrame) {
    expectNear(frame(device), device, "first frame");
    const glm::quat turned = device * glm::angleAxis(0.3f, glm::vec3(0, 0, 1));
    expectNear(frame(turned), turned, "later frame");
}

TEST_F(Gyro, InterpolateBlendsOverHalfASecondOfSceneTime) {
    helper.setGyroInitializeMode(Mode::InterpolateRotation);
    float blend = 0.0f;
    for (int i = 1; i <= 20; ++i) {
        // The expected blend time grows by one frame and stops at 0.5 s, with t twice that: frame
        // 1 gives t = 0.067, frame 6 gives 0.4, and from about frame 15 on t stays at 1.
        blend = std::min(blend + static_cast<float>(FRAME), 0.5f);
        const float t = std::min(2.0f * blend, 1.0f);
        expectNear(frame(device), glm::slerp(authored, device, t), "frame " + std::to_string(i));
    }
    // Past half a second the object follows the device exactly.
    expectNear(helper.getRotation(device), device, "after the blend");

    // The device at the authored rotation (or its negation) keeps it for every t.
    expectNear(helper.getRotation(authored), authored, "same");
    // A dot product of -1 is the edge case of a slerp: the plain formula would divide by sin(pi),
    // which is 0 up to rounding.
    expectNear(helper.getRotation(-authored), authored, "negated");
}

TEST_F(Gyro, RelativeKeepsTheAuthoredRotationAndTurnsWithTheDevice) {
    helper.setGyroInitializeMode(Mode::RelativeRotation);
    // The first device rotation only sets the baseline, so the object does not move although the
    // device is far from the authored rotation.
    expectNear(frame(device), authored, "first frame");
    const glm::quat d = glm::angleAxis(0.4f, glm::normalize(glm::vec3(0.2f, 1, 0)));
    // The turn since the baseline is inverse(device) * (device * d) = d, and it is applied on the
    // right of the authored rotation.
    expectNear(frame(device * d), authored * d, "turned by d");
}

TEST_F(Gyro, CallbackIsQueuedOnceAndBadModesAndMissingObjectsThrow) {
    // Registered before the first update, because that update is what queues the call.
    helper.setOnGyroscopeInitialized(countingScriptFunction(*scene));
    frame(device);
    frame(device);
    EXPECT_EQ(Testing::evalScript(*scene, "initialized"), "0") << "queued, not called inside the update";
    // Two updates have run by now, yet draining the queue must make one call only.
    scene->getEventManager()->runCallbacks();
    EXPECT_EQ(Testing::evalScript(*scene, "initialized"), "1");

    // A mode outside the three is kept as set and fails the next update, until a valid one comes.
    for (int bad : {3, -1}) {
        helper.setGyroInitializeMode(static_cast<Mode>(bad));
        EXPECT_EQ(static_cast<int>(helper.getGyroInitializeMode()), bad);
        try {
            frame(device);
            // Reached only if the update did not throw; it records a failure and lets the loop go
            // on to the other bad value.
            ADD_FAILURE() << "mode " << bad << " updated";
        } catch (const BV::Exception& e) {
            // The text has to match the helper's message letter for letter, spelling included.
            EXPECT_NE(std::string(e.what()).find("Unexpected gyroscope initalization mode"), std::string::npos);
        }
    }
    helper.setGyroInitializeMode(Mode::RelativeRotation);
    EXPECT_NO_THROW(frame(device));

    // This helper never had onStart called with an object. Both the update and the callback setter
    // throw on it, which is why the fixture calls onStart before anything else.
    GyroInitializationHelper unbound;
    EXPECT_THROW(unbound.onUpdate(device), BV::Exception);
    EXPECT_THROW(unbound.setOnGyroscopeInitialized(nullptr), BV::Exception);
    EXPECT_THROW(unbound.onStart(nullptr), BV::Exception);
}

TEST(GyroInitializationHelper, ModeRoundTripsAndMissingKeyKeepsIt) {
    GyroInitializationHelper written;
    written.setGyroInitializeMode(Mode::RelativeRotation);
    Serialization::BinarySerializer writer;
    written.write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, nullptr);
    GyroInitializationHelper read;
    read.read(&reader);
    EXPECT_EQ(read.getGyroInitializeMode(), Mode::RelativeRotation);

    // A stream without the mode's key. The mode set below is not the default, so a read that fell
    // back to the default would show up.
    Serialization::BinarySerializer empty;
    empty.writeInt32("other", 1);
    std::vector<char> emptyBytes;
    empty.close(emptyBytes);
    Serialization::BinaryDeserializer emptyReader(emptyBytes, nullptr);
    GyroInitializationHelper kept;
    kept.setGyroInitializeMode(Mode::InterpolateRotation);
    kept.read(&emptyReader);
    EXPECT_EQ(kept.getGyroInitializeMode(), Mode::InterpolateRotation);

    // A stored mode outside the three is read as it is (it fails the next update).
    Serialization::BinarySerializer bad;
    // The key and the int32 type have to be the ones the helper itself reads; with another key the
    // mode would stay at InterpolateRotation and the check for 3 would fail.
    bad.writeInt32("GyroInitializeMode", 3);
    std::vector<char> badBytes;
    bad.close(badBytes);
    Serialization::BinaryDeserializer badReader(badBytes, nullptr);
    kept.read(&badReader);
    EXPECT_EQ(static_cast<int>(kept.getGyroInitializeMode()), 3);

    GyroInitializationHelper copied;
    copied.copy(written);
    EXPECT_EQ(copied.getGyroInitializeMode(), Mode::RelativeRotation);
}
