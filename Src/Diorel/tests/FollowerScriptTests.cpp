// Lens scripts reach the follower components: look-at enumerations and range checks,
// pin-to-mesh enumerations, spline points as copies, and what each visibility level sees.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Diorel/Components/Interaction/LookAtComponent.h"
#include "Src/Diorel/Components/Interaction/PinToMeshComponent.h"
#include "Src/Diorel/Components/Interaction/Rotator.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Components/Interaction/SpriteAligner.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/ScriptLensFixture.h"

using namespace BV::Diorel;

TEST(FollowerScripts, PublicMembersEnumerationsAndChecks) {
    // A ScriptLens made with 100 sees less than one made with 25: TargetNYUX and the type name
    // SplineComponent are undefined here, while the next test reads TargetNYUX as 1.
    Testing::ScriptLens lens(100);
    // The functions look their component up when they are called, since the components are added
    // only after this script. They are assigned without var, which makes them globals that
    // lens.eval can reach.
    auto holder = lens.component(R"(
var object = script.getSceneObject();
look = function () { return object.getComponent('Component.LookAtComponent'); };
pin = function () { return object.getComponent('Component.PinToMeshComponent'); };
aligner = function () { return object.getComponent('Component.SpriteAligner'); };
holderObject = function () { return object; };
)");
    auto owner = holder->getOwner();
    owner->addComponent(std::make_shared<Components::LookAtComponent>());
    owner->addComponent(std::make_shared<Components::PinToMeshComponent>());
    owner->addComponent(std::make_shared<Components::SpriteAligner>());
    lens.turnOn();
    lens.frame();
    EXPECT_EQ(lens.eval("LookAtComponent.AimVectors.NegativeZAimNegativeYUp + ' ' + "
                        "LookAtComponent.WorldUpVector.SceneUp + ' ' + LookAtComponent.LookAtMode.LookAtDirection"),
              "24 2 2");
    // Writes through the setter and reads back through the getter, so the value 6 has passed
    // through the component.
    EXPECT_EQ(lens.eval("(function(){ look().aimVectors = LookAtComponent.AimVectors.ZAimYUp; "
                        "return look().aimVectors; })()"),
              "6");
    // Without an exception the function would return undefined, so the comparison also fails when
    // the range check is gone.
    EXPECT_EQ(lens.eval("(function(){ try { look().worldUpVector = 10; } catch (e) { return e.message; } })()"),
              "LookAtComponent::setWorldUpVector: invalid value");
    EXPECT_EQ(lens.eval("look().target"), "null");
    EXPECT_EQ(lens.eval("(function(){ look().target = holderObject(); return look().target.name; })()"),
              owner->getName());
    EXPECT_EQ(lens.eval("PinToMeshComponent.Orientation.PositionAndDirection + ' ' + "
                        "PinToMeshComponent.Orientation.TargetNYUX"),
              "1 undefined");
    // -5 reads back as -1, so lower numbers end up at -1. The value is set under one spelling and
    // read under the other, which shows that both names reach the same value.
    EXPECT_EQ(lens.eval("(function(){ pin().preferredTriangle = -5; return pin().preferedTriangle; })()"), "-1");
    // This is 2^32 - 1, the unsigned 32-bit form of -1.
    EXPECT_EQ(lens.eval("pin().preferredUVLayerIndex"), "4294967295");
    EXPECT_EQ(lens.eval("aligner().size.x + ' ' + aligner().camera"), "1 undefined");
    EXPECT_EQ(lens.eval("typeof SplineComponent + ' ' + typeof Rotator"), "undefined undefined");
}

TEST(FollowerScripts, InternalLensesGetSplinePointsAsCopiesAndTheRotatorsSetter) {
    Testing::ScriptLens lens(25);
    auto holder = lens.component(R"(
var object = script.getSceneObject();
spline = function () { return object.getComponent('Component.SplineComponent'); };
rotator = function () { return object.getComponent('Component.Rotator'); };
)");
    // The test keeps its own pointers to the components, so it can fill the spline beforehand and
    // inspect the rotator natively afterwards.
    auto spline = std::make_shared<Components::SplineComponent>();
    spline->addPoint({1, 2, 3});
    spline->addPoint({4, 5, 6});
    holder->getOwner()->addComponent(spline);
    auto rotator = std::make_shared<Components::Rotator>();
    holder->getOwner()->addComponent(rotator);
    lens.turnOn();
    lens.frame();
    // Changing x in the returned array must not reach the component: a second getPoints still
    // gives the 1 that addPoint stored.
    EXPECT_EQ(lens.eval("(function(){ var p = spline().getPoints(); p[0].x = 9; "
                        "return p.length + ' ' + spline().getPoints()[0].x; })()"),
              "2 1");
    // The script's quat takes w first, so the third argument is y, the part that is checked on the
    // C++ side.
    lens.eval("rotator().setRotation(new quat(0, 0, 1, 0))");
    EXPECT_FLOAT_EQ(rotator->getRotation().y, 1.0f);
    EXPECT_EQ(lens.eval("PinToMeshComponent.Orientation.TargetNYUX"), "1");
}
