// The global script object `scene` as lens scripts use it.

#include <gtest/gtest.h>

#include <duktape.h>

#include "Src/Common/CameraDelegate.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/ScriptScene.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Effects/ComplexEffect.h"

#include "lenses/launchdata.pb.h"
#include "testing/engine/LogCapture.h"
#include "Src/Diorel/tests/support/TestAudioProcessor.h"

using namespace BV::Diorel;

namespace {

// Each test must call open() before eval() or run(), because scene_ starts out null and both
// helpers go straight through it to the script engine.
class SceneScript : public ::testing::Test {
protected:
    // The new scene is built before the assignment destroys the old one, so the two exist together
    // for a moment.
    void open(int32_t level) { scene_ = Testing::makeScene(level); }
    // Turns an expression into text whatever happens. Errors thrown while it runs are caught
    // inside the script and come back as 'ERROR: ' plus the message. Source that doesn't parse
    // never reaches that try block, so it fails in duk_peval_string and takes the branch below.
    std::string eval(const std::string& source) {
        duk_context* c = scene_->getScriptManager()->getEngine()->getContext();
        std::string wrapped =
            "(function(){ try { return String(" + source + "); } catch (e) { return 'ERROR: ' + e.message; } })()";
        // A nonzero result means failure, with the error value left on the stack where the result
        // would be. Both paths therefore pop exactly one value, which keeps the stack level across
        // calls.
        if (duk_peval_string(c, wrapped.c_str()) != 0) {
            std::string text = std::string("ERROR: ") + duk_safe_to_string(c, -1);
            duk_pop(c);
            return text;
        }
        // The text is copied into a std::string before the pop, since Duktape's pointer is only
        // good while the value stays on the stack.
        std::string text = duk_safe_to_string(c, -1);
        duk_pop(c);
        return text;
    }
    // Statements; the result of `return` or the error's message.
    std::string run(const std::string& body) { return eval("(function(){ " + body + " })()"); }
    std::unique_ptr<Scene> scene_;
};

TEST_F(SceneScript, ScriptsCreateAndWalkRootObjects) {
    open(100);
    EXPECT_EQ(eval("scene.isOfType('ScriptScene') + ',' + scene.isOfType('SceneObject')"), "true,false");
    EXPECT_EQ(eval("typeof getTime() + typeof getDeltaTime()"), "numbernumber");
    EXPECT_EQ(eval("scene.getRootObjectsCount()"), "0");
    EXPECT_EQ(eval("scene.getRootObject(0)"), "ERROR: index is lower then objects size.");
    EXPECT_EQ(eval("scene.getRootObject(-1)"), "ERROR: index is lower then objects size.");

    // JavaScript evaluates the call on the left first, so 'first' already exists when the argument
    // asks for index 0. On the empty scene that lookup would throw, as shown above.
    EXPECT_EQ(eval("scene.createSceneObject('first').isSame(scene.getRootObject(0))"), "true");
    eval("scene.createSceneObject('second')");
    EXPECT_EQ(eval("scene.getRootObjectsCount()"), "2");
    ASSERT_NE(scene_->find("second"), nullptr);
    // With two roots the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(eval("scene.getRootObject(2)"), "ERROR: index is lower then objects size.");
}

TEST_F(SceneScript, MembersAndEnumerationsFollowTheLensLevel) {
    struct Case {
        int32_t level;
        std::string expression;
        std::string expected;
    };
    // A lower level exposes more: getRecordingState is absent at 100 and present at 50, while
    // LensEntryPoint is absent at 50 and present at 25. The absent enumerations are probed with
    // typeof because it gives "undefined" for an undeclared name, where reading the name would
    // throw.
    for (const Case& c : std::vector<Case>{
             {100, "typeof scene.createSceneObject", "function"},
             {100, "typeof scene.createResourceProvider", "undefined"},
             {100, "typeof scene.getRecordingState", "undefined"},
             {100, "typeof RecordingState", "undefined"},
             {100, "typeof scene.captureTarget", "undefined"},
             {50, "typeof scene.getRecordingState", "function"},
             {50, "RecordingState.Video + ',' + RecordingState.Thumbnail", "2,3"},
             {50, "typeof LensEntryPoint", "undefined"},
             {25, "typeof scene.createResourceProvider", "function"},
             {25, "LensEntryPoint.Map", "5"},
             {25, "scene.getCameraType() + ',' + scene.isRecording() + ',' + scene.isTranscodingToVideo()",
              "not initialized,false,false"},
         }) {
        // The level is given when a scene is made, so each row needs a scene of its own.
        open(c.level);
        EXPECT_EQ(eval(c.expression), c.expected) << c.level << ": " << c.expression;
    }
}

TEST_F(SceneScript, TheEntryPointIsTheLaunchDatasWhenTheSchemaNamesIt) {
    open(25);
    EXPECT_EQ(eval("scene.getLensEntryPoint()"), "0") << "no launch data";
    struct Case {
        int entryPoint;
        std::string expected;
    };
    // Values 1 to 5 come back as they are. 6, 9 and -1 fall back to 0, the same answer as with no
    // launch data.
    for (const Case& c :
         std::vector<Case>{{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "0"}, {9, "0"}, {-1, "0"}}) {
        auto launch = std::make_shared<velmo::lenses::LaunchData>();
        launch->set_entry_point(static_cast<velmo::lenses::LaunchData_EntryPoint>(c.entryPoint));
        launch->set_user_id("someone");
        // The message is swapped on a living scene, so the getter has to look at the context on
        // each call; a value kept from scene creation would fail from the second row that expects
        // a different number.
        scene_->getLensContext()->launchMetadata = launch;
        EXPECT_EQ(eval("scene.getLensEntryPoint()"), c.expected) << c.entryPoint;
    }
    // The loop's last message held -1, which reads as 0, while Map is 5.
    EXPECT_EQ(eval("scene.getLensEntryPoint() === LensEntryPoint.Map"), "false");
    scene_->getLensContext()->launchMetadata.reset();
    EXPECT_EQ(eval("scene.getLensEntryPoint() === LensEntryPoint.LiveCamera"), "true");
}

TEST_F(SceneScript, ProvidersAreCreatedByTheirShortOrFullTypeName) {
    open(25);
    // A short name gets "Provider." put in front before the factory lookup, so both spellings
    // reach the same type. The error for 'NoSuch' shows the completed name.
    EXPECT_EQ(eval("scene.createResourceProvider('FileTextureProvider').isOfType('Provider.FileTextureProvider')"),
              "true");
    EXPECT_EQ(
        eval("scene.createResourceProvider('Provider.FileTextureProvider').isOfType('Provider.FileTextureProvider')"),
        "true");
    EXPECT_EQ(eval("scene.createResourceProvider('NoSuch')"),
              "ERROR: [Diorel] [diorel] Factory for type 'Provider.NoSuch' not found.");
    // A name holding "Provider." anywhere is used as it is.
    EXPECT_EQ(eval("scene.createResourceProvider('My.Provider.Thing')"),
              "ERROR: [Diorel] [diorel] Factory for type 'My.Provider.Thing' not found.");
}

TEST_F(SceneScript, OutputTexturesAreReadAndReplaced) {
    open(25);
    // Assigning without var inside the wrapper function creates globals, which is how the later
    // run() calls can still use a and b.
    run("a = scene.createRenderTargetTexture(); b = scene.createRenderTargetTexture();");
    // The live and capture targets refuse null, each with its own message. The overlay target
    // accepts it further down and then reads back as null.
    EXPECT_EQ(run("scene.liveTarget = null;"), "ERROR: Cannot set liveTarget to null");
    EXPECT_EQ(run("scene.captureTarget = null;"), "ERROR: RenderOutput cannot be null.");
    run("scene.outputTexture = a; scene.liveOverlayTarget = b;");
    auto a = scene_->getRenderOutput();
    auto b = scene_->getOverlayOutput();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);  // each its own texture over its own provider
    EXPECT_NE(a->getProvider(), b->getProvider());
    // The texture was written through outputTexture and is read here through captureTarget, so
    // both names reach one render output. Copying a property into the overlay lets the test
    // compare it by pointer from C++.
    run("scene.liveOverlayTarget = scene.captureTarget;");
    EXPECT_EQ(scene_->getOverlayOutput(), a);
    EXPECT_EQ(run("scene.liveOverlayTarget = null; return scene.liveOverlayTarget;"), "null");
    EXPECT_EQ(scene_->getOverlayOutput(), nullptr);

    // Scenes up to core version 92 preview their render output.
    run("scene.liveTarget = b;");
    EXPECT_EQ(scene_->getPreviewOutput(), b);
    // The version is changed on the running scene and decides what a read gives. At 92
    // previewTexture yields a, the render output, even though liveTarget was just set to b; at 93
    // the read yields b. The overlay is null before the first copy and a before the second, so
    // neither check can pass on a leftover value.
    scene_->getCoreVersionChecks()->coreVersion = 92;
    run("scene.liveOverlayTarget = scene.previewTexture;");
    EXPECT_EQ(scene_->getOverlayOutput(), a);
    scene_->getCoreVersionChecks()->coreVersion = 93;
    run("scene.liveOverlayTarget = scene.liveTarget;");
    EXPECT_EQ(scene_->getOverlayOutput(), b);
}

TEST_F(SceneScript, DebugModeIsSwitchedFromScripts) {
    open(25);
    // eval() turns a script error into text that is ignored here, so the check is made on the
    // scene itself.
    eval("scene.setDebugMode(true)");
    EXPECT_TRUE(scene_->isDebugMode());
    eval("scene.setDebugMode(false)");
    EXPECT_FALSE(scene_->isDebugMode());
}

// The scene's script time limit is the one its engine stops scripts at.
TEST_F(SceneScript, TheExecutionTimeLimitIsTheScriptEngines) {
    open(0);
    EXPECT_EQ(scene_->getJsExecutionTimeLimit(), 10.0f);
    scene_->setJsExecutionTimeLimit(0.05f);
    EXPECT_EQ(scene_->getJsExecutionTimeLimit(), 0.05f);
    // The capture has to exist before the script runs, or the timeout line would be missed.
    BV::Testing::LogCapture log;
    // eval() enters the engine directly and no scene frame runs in this test, so the interrupt
    // context is updated by hand just before the script.
    scene_->getScriptManager()->getEngine()->getInterruptContext().updateInterrupt();
    // The loop has no exit of its own, so only the time limit can end it. Searching for part of
    // the text accepts the error from either path of eval().
    EXPECT_NE(eval("(function () { while (true) {} })()").find("execution timeout"), std::string::npos);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "Script stopped: it ran longer than 0.050 s\n");
}

}  // namespace

// The scene builds `scene` as one of its systems: the global is that system, not a second object.
TEST_F(SceneScript, TheGlobalIsTheScenesOwnSystem) {
    open(100);
    int found = 0;
    for (const auto& system : scene_->getSystems()) {
        // Systems are picked by name and then checked by type, so the two must agree on the same
        // object.
        if (system->systemName() != "ScriptScene")
            continue;
        ++found;
        EXPECT_NE(dynamic_cast<ScriptScene*>(system.get()), nullptr);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(eval("scene.getRootObjectsCount()"), "0");
}

namespace {
// Notes the start and stop calls in order, as "start:" plus the name and "stop". The subscription
// calls do nothing.
struct RecordingCamera final : BV::CameraDelegate {
    void subscribe(const BV::CameraStreamSubscription&) override {}
    bool isCurrentSubscription(const BV::CameraStreamSubscription&) override { return false; }
    void dropSubscription() override {}
    void startRecordingTrackingStream(const std::string& name) override { calls.push_back("start:" + name); }
    void stopRecordingTrackingStream() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

// The scene keeps ownership, so the reference must not outlive it. A scene without the system
// throws, which fails the test instead of handing back a null.
ScriptScene& scriptSceneOf(Scene& scene) {
    for (const auto& system : scene.getSystems())
        if (auto* script = dynamic_cast<ScriptScene*>(system.get()))
            return *script;
    throw std::logic_error("no script scene");
}

// The camera-image bit of the tracking requirements.
constexpr uint32_t CAMERA_IMAGE = 0x2;
}  // namespace

// While a recording of the tracking camera stream it started runs, the scene asks for the camera image.
TEST(ScriptSceneTracking, ARecordingOfTheTrackingStreamAsksForTheCameraImage) {
    auto camera = std::make_shared<RecordingCamera>();
    BV::EffectDelegates delegates;
    delegates.camera = camera;
    // The context is created from a plain pointer to the effect. Declaring the effect before the
    // scene makes it the later of the two to be destroyed.
    BV::ComplexEffect effect(Testing::withAudioProcessor(delegates));
    Scene scene(LensContext::create(&effect, "/lenses/recording"));
    ScriptScene& script = scriptSceneOf(scene);
    EXPECT_EQ(script.getTrackingRequirement(), 0u);
    EXPECT_FALSE(script.wasActiveOnLastFrame());
    // The scene's value is masked because only this bit matters here, whereas the script scene's
    // own value is compared whole.
    EXPECT_EQ(scene.getTrackingRequirements() & CAMERA_IMAGE, 0u);

    script.startRecordingTrackingCameraStream("take-1");
    EXPECT_EQ(camera->calls, std::vector<std::string>{"start:take-1"});
    EXPECT_EQ(script.getTrackingRequirement(), CAMERA_IMAGE);
    // The activity flag follows the start call at once; no frame is run in between.
    EXPECT_TRUE(script.wasActiveOnLastFrame());
    EXPECT_EQ(scene.getTrackingRequirements() & CAMERA_IMAGE, CAMERA_IMAGE);

    script.stopRecordingTrackingCameraStream();
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(camera->calls, (std::vector<std::string>{"start:take-1", "stop"}));
    EXPECT_EQ(script.getTrackingRequirement(), 0u);
    EXPECT_FALSE(script.wasActiveOnLastFrame());
    EXPECT_EQ(scene.getTrackingRequirements() & CAMERA_IMAGE, 0u);

    // A camera that is gone hears nothing, and the requirement stays as it was.
    script.startRecordingTrackingCameraStream("take-2");
    // This must drop the last owning reference. If the delegates kept the camera alive, the stop
    // would reach it and clear the bit, as it did for "take-1".
    camera.reset();
    script.stopRecordingTrackingCameraStream();
    EXPECT_EQ(script.getTrackingRequirement(), CAMERA_IMAGE);
    EXPECT_EQ(scene.getTrackingRequirements() & CAMERA_IMAGE, CAMERA_IMAGE);
}

// The lens effect, its lens context and so the script read the one launch message the host gave.
TEST(ScriptSceneLaunch, TheEntryPointComesFromTheLensEffectsLaunchData) {
    auto launch = std::make_shared<velmo::lenses::LaunchData>();
    launch->set_entry_point(velmo::lenses::LaunchData_EntryPoint_PREVIEW_CANCEL);
    BV::ComplexEffect effect(Testing::withAudioProcessor(BV::EffectDelegates{}));
    // Level 25 is needed for the comparison below, since LensEntryPoint is undefined to scripts at
    // 50.
    effect.visibility = 25;
    // The message is in place before the context is created from the effect, and the context must
    // then hold that same message.
    effect.launchMetadata = launch;
    auto lens = LensContext::create(&effect, "/lenses/launched");
    EXPECT_EQ(lens->launchMetadata, effect.getLaunchMetadata());
    Scene scene(lens);
    EXPECT_EQ(Testing::evalScript(scene, "scene.getLensEntryPoint() === LensEntryPoint.PreviewCancel"), "true");
}

// Starting needs a camera: without one the requirement stays 0, unlike a camera lost after a
// start, which leaves the bit set. The last check shows that the C++ method is not offered to
// scripts at level 25.
TEST(ScriptSceneTracking, WithoutACameraDelegateNothingStarts) {
    auto scene = Testing::makeScene(25);
    ScriptScene& script = scriptSceneOf(*scene);
    script.startRecordingTrackingCameraStream("take");
    EXPECT_EQ(script.getTrackingRequirement(), 0u);
    EXPECT_EQ(scene->getTrackingRequirements() & CAMERA_IMAGE, 0u);
    EXPECT_EQ(Testing::evalScript(*scene, "typeof scene.startRecordingTrackingCameraStream"), "undefined");
}
