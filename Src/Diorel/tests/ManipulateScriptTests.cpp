// Lens scripts reach the manipulate and touch components: settings, types and the
// frame-plane query.

#include <gtest/gtest.h>

#include <memory>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Interaction/ManipulateComponent.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/ScriptLensFixture.h"

using namespace BV::Diorel;

TEST(ManipulateScripts, SettingsTypesAndTheFramePlaneQuery) {
    Testing::ScriptLens lens;
    auto cameraObject = lens.scene->addSceneObject("camera");
    // The camera is placed one unit above the origin, so the point found at height 0 by the query
    // below is clearly not the camera's own position.
    cameraObject->getTransform()->setLocalPosition({0.0f, 1.0f, 0.0f});
    cameraObject->addComponent(std::make_shared<Components::Camera>());
    // m and t are functions so that the lookup happens at each call: the script is created before
    // either component exists on its object.
    auto holder = lens.component(R"(
var object = script.getSceneObject();
m = function () { return object.getComponent('Component.ManipulateComponent'); };
t = function () { return object.getComponent('Component.TouchComponent'); };
)");
    auto manipulate = std::make_shared<Components::ManipulateComponent>();
    holder->getOwner()->addComponent(manipulate);
    lens.turnOn();
    // A frame has to run before the checks, because the touch component appears only when the
    // manipulate component starts.
    lens.frame();
    // The type is set by name and read back by number, which also pins ManipulateType.Scale to 0.
    EXPECT_EQ(lens.eval("(function(){ m().enableManipulateType(ManipulateType.Scale, true); "
                        "return m().isManipulateTypeEnabled(0); })()"),
              "true");
    // 0.5 has an exact binary form, so it comes back as the same text even from a float.
    EXPECT_EQ(lens.eval("(function(){ m().minScale = 0.5; return m().minScale; })()"), "0.5");
    EXPECT_EQ(lens.eval("m().isContextualSwivel"), "false");
    EXPECT_EQ(lens.eval("(function(){ var r = m().intersectManipulateFrame(new vec2(0.5, 0.9)); "
                        "return r.isValid() + ' ' + r.getIntersectionPoint().y.toFixed(3); })()"),
              "true 0.000");
    // The touch component the manipulate component added on start.
    EXPECT_EQ(lens.eval("(function(){ t().setMinimumTouchSize(0.25); return t().getMinimumTouchSize(); })()"), "0.25");
    EXPECT_EQ(lens.eval("(function(){ try { t().addTouchBlockingException('x'); } catch (e) { return e.message; } "
                        "})()"),
              "Unknown touch blocking exception: x");
}
