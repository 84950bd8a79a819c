// Members that take a layer set or a user by reference refuse null as the binder does: a script Error with the
// binder's text, and no native exception left pending for the host.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

using namespace BV::Diorel;

TEST(NullReferenceArgument, IsTheBindersOwnErrorAndLeavesNothingPending) {
    Testing::StoreLens lens;
    Scene& scene = lens.open();
    auto object = scene.addSceneObject("holder");
    auto camera = object->createComponent(Components::Camera::typeNameString);
    auto light = object->createComponent(Components::LightSource::typeNameString);
    std::shared_ptr<ScriptObject> provider = std::make_shared<Resources::AvatoonTextureProvider>(&scene);
    auto& binder = scene.getScriptManager()->getBinder();
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.addNativeFunction(
        "holder", [object] { return object; }, PUBLIC);
    binder.addNativeFunction(
        "camera", [camera] { return camera; }, PUBLIC);
    binder.addNativeFunction(
        "light", [light] { return light; }, PUBLIC);
    binder.addNativeFunction(
        "provider", [provider] { return provider; }, PUBLIC);
    ASSERT_EQ(lens.eval("typeof locationSystem"), "object");

    const char* calls[] = {
        "holder().layer = null",                                                       // a scene object's layer set
        "camera().renderLayer = null",                                                 // a camera's layer set
        "light().renderLayer = null",                                                  // a light's layer set
        "locationSystem.requestLocationOfUser(null, function () {}, function () {})",  // the user asked about
        "provider().setUser(null)",                                                    // the sticker's user
    };
    auto& engine = *scene.getScriptManager()->getEngine();
    for (const char* call : calls) {
        EXPECT_EQ(lens.eval(std::string("(function () { try { ") + call +
                            "; return 'no error'; } catch (e) { return e.name + ': ' + e.message; } })()"),
                  "Error: Argument 0: Value was null (native function expects reference)")
            << call;
        EXPECT_FALSE(engine.getInterruptContext().pendingException) << call;
        engine.getInterruptContext().clearPending();
    }
}
