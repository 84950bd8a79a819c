// Texture-provider properties of an enumeration type: a script number sets them as before,
// anything else is refused as an enumeration argument.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Src/Diorel/Resources/AvatoonTextureProvider.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Resources/FaceTextureProvider.h"
#include "Src/Diorel/Resources/NeuralFaceEffectTextureProvider.h"
#include "Src/Diorel/Resources/PlatformSegmentationTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace {

using namespace BV::Diorel;

TEST(ScriptEnumProperties, ANonNumberIsRefusedAsAnEnumerationAndANumberIsStored) {
    auto scene = Testing::makeScene();
    using Made = std::function<std::shared_ptr<ScriptObject>(Scene*)>;
    // Each row pairs a property name with a factory, because the properties live on different
    // classes and every case needs a fresh object of the right one.
    const struct {
        const char* property;
        // A factory may return something other than the provider: the depth row returns the
        // options object, and the lambda's own handle to the provider is gone once it returns.
        Made make;
        const char* value;  // a value the setter takes, read back as set
    } CASES[] = {
        {"processingMode", [](Scene* s) { return std::make_shared<Resources::NeuralFaceEffectTextureProvider>(s); },
         "1"},
        {"faceTrackingMode", [](Scene* s) { return std::make_shared<Resources::NeuralFaceEffectTextureProvider>(s); },
         "1"},
        {"adjustOffset", [](Scene* s) { return std::make_shared<Resources::FaceTextureProvider>(s, false); }, "1"},
        {"holeFillingStrategy",
         [](Scene* s) { return std::make_shared<Resources::DepthTextureProvider>(s)->getDepthProcessingOptions(); },
         "2"},
        {"selectedMask", [](Scene* s) { return std::make_shared<Resources::PlatformSegmentationTextureProvider>(s); },
         "0"},
        {"stickerType", [](Scene* s) { return std::make_shared<Resources::AvatoonTextureProvider>(s); }, "1"},
    };
    auto& binder = scene->getScriptManager()->getBinder();
    for (const auto& c : CASES) {
        // The expectations are shared by all rows, so the trace is what names the failing
        // property.
        SCOPED_TRACE(c.property);
        std::shared_ptr<ScriptObject> object = c.make(scene.get());
        // The lambda holds the object by shared pointer, so both scripts below reach the same
        // instance. Every pass binds "subject" again, and the checks rely on the newest binding
        // being the one called.
        binder.addNativeFunction(
            "subject", [object] { return object; }, Infrastructure::VisibilityLevel::PUBLIC);
        const std::string property = std::string("subject().") + c.property;
        EXPECT_EQ(Testing::evalScript(*scene, property + " = 'x'"), "ERROR: Argument 0: Value is not a number (enum)");
        // The comma expression assigns and then yields the getter's value, so one script covers
        // both directions: "(subject().selectedMask = 0, subject().selectedMask)" must give "0".
        EXPECT_EQ(Testing::evalScript(*scene, "(" + property + " = " + c.value + ", " + property + ")"), c.value);
    }
}

}  // namespace
