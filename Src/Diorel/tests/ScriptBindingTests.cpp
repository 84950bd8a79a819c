/*
 * Evaluates JavaScript expressions in a real scene and compares the text they give, so that
 * bindings are checked from the script's side. The fixture owns the scene, publishes native
 * functions into its script engine and evaluates source there. To hand a native object to a
 * script, a test publishes a function returning it, then calls that function by name in later
 * expressions. The number passed to the fixture is the level of the scene, which decides the
 * members and globals that scripts find; several tests set a scene at 100 beside one at 25.
 */
#include <gtest/gtest.h>

#include <duktape.h>

#include "Src/Diorel/BuiltIns/BuiltInTables.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Resources/CameraTextureProvider.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;

namespace {
struct ScriptScene {
    explicit ScriptScene(int32_t level) : scene(Testing::makeScene(level)) {
        // Objects reach scripts with the prototype of their own class, so the fixture class is bound too.
        auto& binder = scene->getScriptManager()->getBinder();
        // Component is named as the base, which is how scripts reach inherited members such as
        // getTransform() on the recorder.
        binder.beginClass<Testing::RecordingComponent, Component>("TestRecorder",
                                                                  Infrastructure::VisibilityLevel::PUBLIC);
        binder.endClass();
    }
    // Functions are published as PUBLIC so that the scenes at 100 can call them as well as the one
    // at 25.
    template <typename F>
    void publish(const std::string& name, F&& function) {
        scene->getScriptManager()->getBinder().addNativeFunction(name, std::forward<F>(function),
                                                                 Infrastructure::VisibilityLevel::PUBLIC);
    }
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }
    std::unique_ptr<Scene> scene;
};
}  // namespace

TEST(ScriptBindings, LayerSetIsABoxedValue) {
    ScriptScene s(100);
    EXPECT_EQ(s.eval("LayerSet.fromNumber(3).union(LayerSet.fromNumber(5)).toString()"), "3, 5");
    EXPECT_EQ(s.eval("LayerSet.fromNumber(3).union(LayerSet.fromNumber(5)).contains(LayerSet.fromNumber(5))"), "true");
    EXPECT_EQ(s.eval("LayerSet.fromNumber(3).except(LayerSet.fromNumber(3)).isEmpty()"), "true");
    // Number 32 is refused with an error instead of wrapping round to layer 0.
    EXPECT_EQ(s.eval("LayerSet.fromNumber(32)"), "ERROR: Layer: wrong bit number for layer type\n");
}

TEST(ScriptBindings, TransformAndComponentMembers) {
    ScriptScene s(0);
    auto object = s.scene->addSceneObject("o");
    auto component = std::make_shared<Testing::RecordingComponent>();
    object->addComponent(component);
    // The lambda keeps its own shared pointer, so component() still returns the object after
    // destroy() below and the script gets an error about its state.
    s.publish("component", [component] { return component; });
    EXPECT_EQ(s.eval("component().getTransform().setLocalPosition(new vec3(1, 2, 3))"), "undefined");
    EXPECT_EQ(object->getTransform()->getLocalPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(s.eval("component().getTransform().getWorldPosition().y"), "2");
    EXPECT_EQ(s.eval("component().getTransform().forward.z"), "1");
    // The assignment is a statement, so a function called on the spot turns it into the single
    // expression that is evaluated.
    EXPECT_EQ(s.eval("(function(){ component().getTransform().forward = new vec3(0,0,0); })()"),
              "ERROR: Property is read-only");
    EXPECT_EQ(s.eval("component().getSceneObject().isOfType('SceneObject')"), "true");
    EXPECT_EQ(s.eval("component().isOfType('Component')"), "true");
    EXPECT_EQ(s.eval("component().getTypeName()"), "Component.TestRecorder");
    EXPECT_EQ(s.eval("(function(){ component().enabled = false; return component().enabled; })()"), "false");
    EXPECT_FALSE(component->isEnabled());
    EXPECT_EQ(s.eval("(function(){ component().name = 'renamed'; return component().name; })()"), "renamed");
    // This comes last because member access from scripts fails from here on.
    component->destroy();
    EXPECT_EQ(s.eval("component().enabled"), "ERROR: component destroyed");
}

TEST(ScriptBindings, VisibilityLevelsGateMembers) {
    ScriptScene publicLens(100);
    auto object = publicLens.scene->addSceneObject("o");
    auto component = std::make_shared<Testing::RecordingComponent>();
    object->addComponent(component);
    publicLens.publish("component", [component] { return component; });
    // The scene at 0 above reads and writes this same member; at 100 it is absent, so typeof gives
    // "undefined" and no error is raised.
    EXPECT_EQ(publicLens.eval("typeof component().name"), "undefined");
    EXPECT_EQ(publicLens.eval("typeof SceneConfig"), "undefined");
    EXPECT_EQ(publicLens.eval("typeof getTime"), "function");

    ScriptScene internalLens(25);
    auto config = internalLens.scene->getSceneConfig();
    internalLens.publish("config", [config] { return config; });
    EXPECT_EQ(internalLens.eval("SceneConfig.RenderTargetStrategy.RenderTargetInCamera"), "1");
    // The setting is kept in an unsigned byte: 300 - 256 = 44.
    EXPECT_EQ(internalLens.eval("(function(){ config().faceStretchBatchingStrategy = 300; "
                                "return config().faceStretchBatchingStrategy; })()"),
              "44");
    // This one is kept in a signed byte, so 200 reads back as 200 - 256 = -56.
    EXPECT_EQ(internalLens.eval(
                  "(function(){ config().renderTargetStrategy = 200; return config().renderTargetStrategy; })()"),
              "-56");
    EXPECT_EQ(internalLens.eval("config().toString()"), "SceneConfig");
}

TEST(ScriptBindings, TableListsEveryClassInBindingOrder) {
    // The table the core binds is the built-in one, installed in every program linking the scene.
    const auto& table = builtInTables().scriptBindings();
    // Comparing addresses shows that both calls give the same table, not two equal ones.
    EXPECT_EQ(&table, &scriptBindingTable());
    ASSERT_GE(table.size(), 2u);
    EXPECT_EQ(table.front().className, "Scripting::CommonBinder");
    EXPECT_EQ(table[1].className, "BV::CommonBinder::MathBinder");
    ScriptScene internalLens(25);
    EXPECT_EQ(internalLens.eval("Audio.PanType.PowerConst"), "1");
    EXPECT_EQ(internalLens.eval("typeof vec3"), "function");
    // The camera's provider is no class of its own for scripts: they see a texture provider.
    EXPECT_EQ(internalLens.eval("typeof CameraTextureProvider"), "undefined");
    Scene* scene = internalLens.scene.get();
    // The declared return type turns the camera's provider into its base pointer before it is
    // bound, which decides the class scripts see.
    internalLens.publish("camera", [scene]() -> std::shared_ptr<Resources::TextureProvider> {
        return scene->getCameraTextureProvider();
    });
    EXPECT_EQ(internalLens.eval("typeof camera().getWidth"), "function");
}

TEST(ScriptBindings, GlobalObjectsFollowTheLensLevel) {
    ScriptScene internalLens(25);
    EXPECT_EQ(internalLens.eval("sceneConfig.renderTargetStrategy"), "0");
    EXPECT_EQ(internalLens.eval("global.sceneConfig === sceneConfig"), "true");
    // An undefined name would give an error text here, so "false" shows both that the global
    // exists and that it is not null.
    EXPECT_EQ(internalLens.eval("coreVersionChecks === null"), "false");
    ScriptScene publicLens(100);
    EXPECT_EQ(publicLens.eval("typeof sceneConfig"), "undefined");
    EXPECT_EQ(publicLens.eval("scene.isOfType('ScriptScene')"), "true");
    EXPECT_EQ(publicLens.eval("typeof assetSystem"), "undefined");
}
