// The device motion kind of the data component over the facade's frames: the attitude
// and acceleration latched from the last frame with device motion, and the
// compass-aligned setting reaching the tracker's parameters whether the kind is on or not.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <memory>
#include <string>

#include "Src/Diorel/Components/Data/DataComponent.h"
#include "Src/Diorel/Components/Data/tests/DataKindScene.h"
#include "Src/Diorel/Components/Data/DeviceMotion.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Type = DataComponent::DataProviderType;

namespace {

// Builds each frame from a BV::TrackingData on the stack and hands it to run. That object ends
// with the call, so whatever a test reads afterwards, from script or C++, is what the component
// itself holds.
struct MotionScene : Testing::DataKindScene {
    using DataKindScene::DataKindScene;
    void frame(bool available, const glm::mat3& rotation, glm::vec3 acceleration) {
        BV::TrackingData data;
        data.deviceMotionTrackingData.isDataAvailable = available;
        data.deviceMotionTrackingData.rotationMatrix = rotation;
        data.deviceMotionTrackingData.acceleration = acceleration;
        run(data);
    }
};

}  // namespace

TEST(DeviceMotionData, AttitudeAndAccelerationAreLatchedFromFramesWithDeviceMotion) {
    MotionScene s;
    s.component->activateProviderByType(Type::DeviceMotion);
    // One joined string lets a single comparison cover the flag, three matrix elements and the
    // acceleration. Column 1's x and column 0's y are both read because a transposed matrix would
    // swap them.
    const std::string read =
        "(function (d) { var m = d.getRotationMatrix(); var a = d.getAcceleration();"
        " return [d.isDeviceMotionAvailable(), m.column0.x, m.column1.x, m.column0.y, a.x, a.y, a.z].join(); })"
        "(data().getData('DeviceMotion'))";
    EXPECT_EQ(s.eval(read), "false,1,0,0,0,0,0") << "identity and zero before any motion";

    // A quarter turn about z puts column 0 at about (0, 1, 0) and column 1 at about (-1, 0, 0), so
    // it differs from both the identity and its own transpose. The acceleration values are exact
    // in binary, so 9.75 prints unchanged in script.
    const glm::mat3 turned = glm::mat3(glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f)));
    s.frame(true, turned, {0.5f, -1.0f, 9.75f});
    auto motion = std::static_pointer_cast<DeviceMotion>(s.component->getDataByType(Type::DeviceMotion));
    ASSERT_TRUE(motion);
    EXPECT_EQ(motion->getRotationMatrix(), turned) << "element for element";
    EXPECT_EQ(s.eval("data().getData('DeviceMotion').getAcceleration().z"), "9.75");
    // The element is minus the sine of the angle, -1 in float. std::to_string gives "-1.000000",
    // and its first two characters match how script prints the number.
    EXPECT_EQ(s.eval("data().getData('DeviceMotion').getRotationMatrix().column1.x"),
              std::to_string(turned[1][0]).substr(0, 2));

    // The unavailable frame carries an identity and a zero vector, unlike the latched values, so
    // copying them by mistake would show. Only the availability flag follows this frame.
    s.frame(false, glm::mat3(1.0f), glm::vec3(0.0f));
    EXPECT_FALSE(motion->isDeviceMotionAvailable());
    EXPECT_EQ(motion->getRotationMatrix(), turned) << "kept without device motion";
    EXPECT_EQ(motion->getAcceleration(), glm::vec3(0.5f, -1.0f, 9.75f));
}

TEST(DeviceMotionData, CompassAlignmentReachesTheTrackerEvenWhileInactive) {
    MotionScene s;
    s.component->activateProviderByType(Type::DeviceMotion);
    EXPECT_EQ(s.eval("(function (d) { d.compassAligned = true; return d.compassAligned; })"
                     "(data().getData('DeviceMotion'))"),
              "true");
    // The refused value leaves the earlier true standing, which the check on the tracker's
    // parameters below relies on.
    EXPECT_EQ(s.eval("data().getData('DeviceMotion').compassAligned = 3"), "ERROR: Argument 0: Value is not a boolean");
    s.component->deactivateProviderByType(Type::DeviceMotion);
    BV::TrackingParameters parameters;
    // The flag starts as true, so the false expected later can only come from
    // updateTrackingParameters writing it, even with the kind deactivated.
    parameters.deviceMotionParameters->hostFlag = true;
    s.component->updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.deviceMotionParameters->compassAligned);
    EXPECT_FALSE(parameters.deviceMotionParameters->hostFlag);

    // The second member of each pair is the typeof result expected at that level; the methods are
    // visible at both.
    for (const auto& [level, members] : {std::pair<int32_t, const char*>{25, "function"}, {50, "function"}}) {
        MotionScene lens(level);
        lens.component->activateProviderByType(Type::DeviceMotion);
        EXPECT_EQ(lens.eval("typeof data().getData('DeviceMotion').getRotationMatrix"), members) << level;
    }
}
