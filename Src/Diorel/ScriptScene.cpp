/*
 * Answers a lens script's calls on its scene by forwarding them to the Scene, to the host's
 * delegates or to the object factory. Each method that creates something hands the creation to
 * makeForLens as a callable, together with a label and a texture byte count. The budget and the
 * delegates are looked up afresh on each call, and either may be absent: nothing is counted then,
 * and the host queries give fixed answers. bindScript publishes the methods and properties, giving
 * each name its own visibility level.
 */
#include "Src/Diorel/internal/ScriptScene.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/DiorelContext.h"
#include "Src/Diorel/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Serialization/Factory.h"

namespace BV::Diorel {

namespace {
// Visibility levels for the binder calls in bindScript; INTERNAL comes from Infrastructure
// instead.
constexpr int32_t PUBLIC = 100;
constexpr int32_t RESTRICTED = 25;
constexpr int32_t RECORDING = 50;
// Scenes written after this core version preview their own preview output.
constexpr int32_t LAST_VERSION_PREVIEWING_RENDER_OUTPUT = 92;

// Null when the scene has no lens context or the context has no delegates, so callers test the
// result before using it. The context keeps ownership; the pointer is meant for use within one
// call. The scene itself must not be null here, unlike in budgetOf.
const DelegateSet* delegatesOf(const Scene* scene) {
    const auto& context = scene->getLensContext();
    return context ? context->delegates.get() : nullptr;
}
}  // namespace

namespace {
// Follows scene, script manager and engine in turn and gives null at the first one that is absent.
// The budget lives inside the engine's interrupt context, so the pointer must not outlive the
// engine.
Scripting::NativeBudget* budgetOf(const Scene* scene) {
    const ScriptManager* scripts = scene ? scene->getScriptManager() : nullptr;
    if (!scripts || !scripts->getEngine())
        return nullptr;
    return &scripts->getEngine()->getInterruptContext().nativeBudget;
}
}  // namespace

// The handle is opaque and stands for the charge made under this label. A null handle is also what
// a scene without a script engine gets, so null there means uncounted, not refused.
std::shared_ptr<const void> chargeLens(const Scene* scene, std::string_view what, std::size_t textureBytes) {
    Scripting::NativeBudget* budget = budgetOf(scene);
    return budget ? budget->charge(what, textureBytes) : nullptr;
}

// An empty optional says that there is no budget to reserve from; it does not report a full one.
std::optional<Scripting::NativeBudget::Reservation> reserveForLens(const Scene* scene, std::string_view what,
                                                                   std::size_t objects) {
    Scripting::NativeBudget* budget = budgetOf(scene);
    if (!budget)
        return std::nullopt;
    return budget->reserve(what, objects);
}

std::shared_ptr<SceneObject> ScriptScene::createSceneObject(const std::string& name) {
    return makeForLens(scene_, "createSceneObject", 0, [&] { return scene_->addSceneObject(BV::uid(), name); });
}

std::shared_ptr<Resources::IResourceProvider> ScriptScene::createResourceProvider(const std::string& typeName) {
    // Scripts may leave out the prefix: "Foo" becomes "Provider.Foo", while "Provider.Foo" stays
    // as it is. The search looks at the whole name, so "My.Provider.Foo" is not prefixed either.
    const std::string name = typeName.find("Provider.") != std::string::npos ? typeName : "Provider." + typeName;
    DiorelContext* context = DiorelContext::current();
    // Tested before makeForLens is entered, so a missing context ends the call with nothing
    // created; the callable below can then use the pointer unchecked.
    if (!context)
        throw Exception("DiorelContext cannot be nullptr.");
    return makeForLens(scene_, "createResourceProvider", 0, [&] {
        auto* provider = context->getFactory().create<Resources::IResourceProvider>(name, scene_, BV::uid());
        // The factory's raw pointer gets its owner here, as a SerializableWithUID. The cast shares
        // that owner's count, so the object is still deleted just once.
        return std::static_pointer_cast<Resources::IResourceProvider>(
            std::shared_ptr<Serialization::SerializableWithUID>(provider));
    });
}

std::shared_ptr<Primitives::Texture> ScriptScene::createRenderTargetTexture() {
    // The byte count is a fixed constant, not a measurement of the target, and the depth-stencil
    // variant passes the same one.
    return makeForLens(scene_, "createRenderTargetTexture", dukglue::ScriptBudget::RENDER_TARGET_BYTES, [&] {
        auto provider = std::make_shared<Resources::RenderTargetProvider>(scene_);
        return std::make_shared<Primitives::Texture>(scene_, provider);
    });
}

std::shared_ptr<Primitives::Texture> ScriptScene::createDepthStencilRenderTargetTexture() {
    return makeForLens(scene_, "createDepthStencilRenderTargetTexture", dukglue::ScriptBudget::RENDER_TARGET_BYTES,
                       [&] {
                           auto provider = std::make_shared<Resources::DepthStencilRenderTargetProvider>(scene_);
                           return std::make_shared<Primitives::Texture>(scene_, provider);
                       });
}

bool ScriptScene::isRecording() const {
    const DelegateSet* delegates = delegatesOf(scene_);
    // Without delegates the answer is false, the same as for a host that is not recording.
    return delegates && delegates->isRecording();
}

int32_t ScriptScene::getRecordingState() const {
    const DelegateSet* delegates = delegatesOf(scene_);
    // The fallback 0 is the value bound as RecordingState.Preview, so a script without a host sees
    // a preview.
    return delegates ? static_cast<int32_t>(delegates->getRecordingState()) : 0;
}

bool ScriptScene::isTranscodingToVideo() const {
    const DelegateSet* delegates = delegatesOf(scene_);
    return delegates && delegates->isTranscodingToVideo();
}

// The host reports no launch data to lenses yet: every launch is from the live camera.
int32_t ScriptScene::getLensEntryPoint() const { return static_cast<int32_t>(LensEntryPoint::LiveCamera); }

std::string ScriptScene::getCameraType() const {
    const DelegateSet* delegates = delegatesOf(scene_);
    // Without delegates the type is NotInitialized, which falls through both tests. Any other type
    // that is neither front nor back ends in the same text.
    const CameraType type = delegates ? delegates->getCameraType() : CameraType::NotInitialized;
    if (type == CameraType::Front)
        return "front";
    if (type == CameraType::Back)
        return "back";
    return "not initialized";
}

int32_t ScriptScene::getRootObjectsCount() const { return static_cast<int32_t>(scene_->getSceneObjects().size()); }

std::shared_ptr<SceneObject> ScriptScene::getRootObject(int32_t index) const {
    auto roots = scene_->getSceneObjects();
    // With three roots the indices 0 to 2 pass and both -1 and 3 throw; an empty scene rejects
    // every index. Scripts can stay in range by asking getRootObjectsCount first.
    if (index < 0 || static_cast<std::size_t>(index) >= roots.size())
        throw Exception("index is lower then objects size.");
    return roots[static_cast<std::size_t>(index)];
}

void ScriptScene::setDebugEnabled(bool enabled) { scene_->setDebugMode(enabled); }

std::shared_ptr<Primitives::Texture> ScriptScene::getOutputTexture() const { return scene_->getRenderOutput(); }
void ScriptScene::setOutputTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    scene_->setRenderOutput(texture);
}

std::shared_ptr<Primitives::Texture> ScriptScene::getPreviewTexture() const {
    const auto* versions = scene_->getCoreVersionChecks();
    // Version 93 reads the preview output; version 92, or a scene without version checks, reads
    // the render output.
    if (versions && versions->coreVersion > LAST_VERSION_PREVIEWING_RENDER_OUTPUT)
        return scene_->getPreviewOutput();
    return scene_->getRenderOutput();
}
void ScriptScene::setPreviewTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    // Null is refused only for the preview; the output and overlay setters pass it on to the
    // scene.
    if (!texture)
        throw Exception("Cannot set liveTarget to null");
    // Written at every core version, although the getter above reads this output only for versions
    // beyond 92.
    scene_->setPreviewOutput(texture);
}

std::shared_ptr<Primitives::Texture> ScriptScene::getOverlayTexture() const { return scene_->getOverlayOutput(); }
void ScriptScene::setOverlayTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    scene_->setOverlayOutput(texture);
}

void ScriptScene::bindScript(Scripting::Binder& binder) {
    using S = ScriptScene;
    using TexturePtr = std::shared_ptr<Primitives::Texture>;
    binder.beginClass<S, ScriptObject>("ScriptScene", PUBLIC);
    binder.addExternalMethod(
        "createSceneObject", [](S& s, std::string name) { return s.createSceneObject(name); }, PUBLIC);
    binder.addExternalMethod(
        "createResourceProvider", [](S& s, std::string type) { return s.createResourceProvider(type); }, RESTRICTED);
    binder.addExternalMethod(
        "createRenderTargetTexture", [](S& s) { return s.createRenderTargetTexture(); }, PUBLIC);
    binder.addExternalMethod(
        "runInternalFrames",
        [](S& s, int32_t frames) {
            // A scene without an internal frames system ignores the request without an error.
            if (auto* internalFrames = s.getScene()->getInternalFramesSystem())
                internalFrames->setInternalFramesToRun(frames);
        },
        Infrastructure::VisibilityLevel::INTERNAL);
    binder.addExternalMethod(
        "createDepthStencilRenderTargetTexture", [](S& s) { return s.createDepthStencilRenderTargetTexture(); },
        Infrastructure::VisibilityLevel::INTERNAL);
    binder.addExternalMethod(
        "isRecording", [](S& s) { return s.isRecording(); }, PUBLIC);
    binder.addExternalMethod(
        "getRecordingState", [](S& s) { return s.getRecordingState(); }, RECORDING);
    binder.addExternalMethod(
        "isTranscodingToVideo", [](S& s) { return s.isTranscodingToVideo(); }, RESTRICTED);
    binder.addExternalMethod(
        "getLensEntryPoint", [](S& s) { return s.getLensEntryPoint(); }, RESTRICTED);
    binder.addExternalMethod(
        "getCameraType", [](S& s) { return s.getCameraType(); }, PUBLIC);
    binder.addExternalMethod(
        "getRootObjectsCount", [](S& s) { return s.getRootObjectsCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getRootObject", [](S& s, int32_t index) { return s.getRootObject(index); }, PUBLIC);
    // The script name differs from the method's: scripts call setDebugMode, which runs
    // setDebugEnabled.
    binder.addExternalMethod(
        "setDebugMode", [](S& s, bool enabled) { s.setDebugEnabled(enabled); }, RESTRICTED);
    // Binds the same getter and setter under a given name. captureTarget and outputTexture are
    // therefore two names for one texture, and a write through one is seen through the other.
    auto output = [&binder](const char* name) {
        binder.addProperty(
            name, [](S& s) { return s.getOutputTexture(); }, [](S& s, TexturePtr t) { s.setOutputTexture(t); },
            RESTRICTED);
    };
    // Does the same for liveTarget and previewTexture. Assigning null through either name throws,
    // and the message speaks of liveTarget in both cases.
    auto preview = [&binder](const char* name) {
        binder.addProperty(
            name, [](S& s) { return s.getPreviewTexture(); }, [](S& s, TexturePtr t) { s.setPreviewTexture(t); },
            RESTRICTED);
    };
    output("captureTarget");
    preview("liveTarget");
    binder.addProperty(
        "liveOverlayTarget", [](S& s) { return s.getOverlayTexture(); },
        [](S& s, TexturePtr t) { s.setOverlayTexture(t); }, RESTRICTED);
    output("outputTexture");
    preview("previewTexture");
    // The class has to be closed before the enumeration scopes open, so that they stand beside
    // ScriptScene and not within it.
    binder.endClass();

    binder.beginScope("RecordingState", RECORDING);
    // getRecordingState hands scripts a plain integer cast from the host's enumeration, so these
    // numbers have to agree with that enumeration. The order of the calls does not matter, since
    // each value is explicit.
    binder.addEnumValue("Video", 2, RECORDING);
    binder.addEnumValue("Photo", 1, RECORDING);
    binder.addEnumValue("Preview", 0, RECORDING);
    binder.addEnumValue("Thumbnail", 3, RECORDING);
    binder.endScope();
    binder.beginScope("LensEntryPoint", RESTRICTED);
    // The position in the array is the value scripts see: LiveCamera is 0 and Map is 5. An entry
    // inserted in the middle would renumber those after it, and the loop's bound of 6 must change
    // with the array's length.
    const char* entryPoints[] = {"LiveCamera", "StoryReply", "ChatReply", "Restart", "PreviewCancel", "Map"};
    for (int32_t i = 0; i < 6; ++i)
        binder.addEnumValue(entryPoints[i], i, RESTRICTED);
    binder.endScope();
}

}  // namespace BV::Diorel
