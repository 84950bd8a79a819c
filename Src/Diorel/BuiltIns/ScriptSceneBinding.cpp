// The script class of the global object `scene` (ScriptScene): the scene's own members and
// the ones that make resource providers and render targets, whose classes live above the
// scene core.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/BuiltIns/BuiltInTables.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/InternalFramesSystem.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/ScriptScene.h"

namespace BV::Diorel {

namespace {
using Infrastructure::VisibilityLevel::INTERNAL;
using Infrastructure::VisibilityLevel::PUBLIC;
using Infrastructure::VisibilityLevel::RESTRICTED;

// "FileTextureProvider" and "Provider.FileTextureProvider" name the same type.
std::shared_ptr<Resources::IResourceProvider> createResourceProvider(Scene* scene, const std::string& typeName) {
    // The search covers the whole string, not just its start, so a name holding "Provider." at any
    // place goes to the factory unchanged and anything else gets the prefix.
    const std::string name = typeName.find("Provider.") != std::string::npos ? typeName : "Provider." + typeName;
    DiorelContext* context = DiorelContext::current();
    if (!context)
        throw Exception("DiorelContext cannot be nullptr.");
    // The byte argument is 0 here, while the two render target makers below pass
    // ScriptBudget::RENDER_TARGET_BYTES. The context was checked first because the lambda
    // dereferences it.
    return makeForLens(scene, "createResourceProvider", 0, [&] {
        auto* provider = context->getFactory().create<Resources::IResourceProvider>(name, scene, BV::uid());
        // The factory hands back a raw pointer, so it is wrapped at once. The cast shares the
        // control block of that first shared pointer; building a second one from the raw pointer
        // would delete the provider twice.
        return std::static_pointer_cast<Resources::IResourceProvider>(
            std::shared_ptr<Serialization::SerializableWithUID>(provider));
    });
}

std::shared_ptr<Primitives::Texture> createRenderTargetTexture(Scene* scene) {
    // Provider and texture are both made inside the lambda, so neither exists unless makeForLens
    // runs it. The texture is built around the new provider, and only the texture is returned.
    return makeForLens(scene, "createRenderTargetTexture", dukglue::ScriptBudget::RENDER_TARGET_BYTES, [&] {
        auto provider = std::make_shared<Resources::RenderTargetProvider>(scene);
        return std::make_shared<Primitives::Texture>(scene, provider);
    });
}

std::shared_ptr<Primitives::Texture> createDepthStencilRenderTargetTexture(Scene* scene) {
    return makeForLens(scene, "createDepthStencilRenderTargetTexture", dukglue::ScriptBudget::RENDER_TARGET_BYTES, [&] {
        auto provider = std::make_shared<Resources::DepthStencilRenderTargetProvider>(scene);
        return std::make_shared<Primitives::Texture>(scene, provider);
    });
}
}  // namespace

// Order matters to the binder: the members belong between beginClass and endClass, and each enum
// scope is opened and closed on its own after the class. The last argument of each call is the
// visibility level of that one name, so a PUBLIC class can still hold INTERNAL and RESTRICTED
// members.
void bindScriptScene(Scripting::Binder& binder) {
    using S = ScriptScene;
    using TexturePtr = std::shared_ptr<Primitives::Texture>;
    binder.beginClass<S, ScriptObject>("ScriptScene", PUBLIC);
    binder.addExternalMethod(
        "createSceneObject", [](S& s, std::string name) { return s.createSceneObject(name); }, PUBLIC);
    binder.addExternalMethod(
        "createResourceProvider", [](S& s, std::string type) { return createResourceProvider(s.getScene(), type); },
        INTERNAL);
    binder.addExternalMethod(
        "createRenderTargetTexture", [](S& s) { return createRenderTargetTexture(s.getScene()); }, PUBLIC);
    binder.addExternalMethod(
        "createDepthStencilRenderTargetTexture",
        [](S& s) { return createDepthStencilRenderTargetTexture(s.getScene()); }, INTERNAL);
    binder.addExternalMethod(
        "isRecording", [](S& s) { return s.isRecording(); }, PUBLIC);
    binder.addExternalMethod(
        "getRecordingState", [](S& s) { return s.getRecordingState(); }, RESTRICTED);
    binder.addExternalMethod(
        "isTranscodingToVideo", [](S& s) { return s.isTranscodingToVideo(); }, INTERNAL);
    // Without an InternalFramesSystem in the scene the call does nothing and the script gets no
    // error.
    binder.addExternalMethod(
        "runInternalFrames",
        [](S& s, int32_t frames) {
            if (auto* internalFrames = servicesOf(s.getScene())->getSystem<Infrastructure::InternalFramesSystem>())
                internalFrames->setInternalFramesToRun(frames);
        },
        INTERNAL);
    binder.addExternalMethod(
        "getLensEntryPoint", [](S& s) { return s.getLensEntryPoint(); }, INTERNAL);
    binder.addExternalMethod(
        "getCameraType", [](S& s) { return s.getCameraType(); }, PUBLIC);
    binder.addExternalMethod(
        "getRootObjectsCount", [](S& s) { return s.getRootObjectsCount(); }, PUBLIC);
    binder.addExternalMethod(
        "getRootObject", [](S& s, int32_t index) { return s.getRootObject(index); }, PUBLIC);
    binder.addExternalMethod(
        "setDebugMode", [](S& s, bool enabled) { s.setDebugEnabled(enabled); }, INTERNAL);
    // Binds one script name to the output texture accessors. It is used for two names, so
    // captureTarget and outputTexture are one value: a texture set through either is read back
    // through both. The preview lambda does the same for liveTarget and previewTexture.
    auto output = [&binder](const char* name) {
        binder.addProperty(
            name, [](S& s) { return s.getOutputTexture(); }, [](S& s, TexturePtr t) { s.setOutputTexture(t); },
            INTERNAL);
    };
    auto preview = [&binder](const char* name) {
        binder.addProperty(
            name, [](S& s) { return s.getPreviewTexture(); }, [](S& s, TexturePtr t) { s.setPreviewTexture(t); },
            INTERNAL);
    };
    output("captureTarget");
    preview("liveTarget");
    // The overlay texture has a single script name, so it is bound directly.
    binder.addProperty(
        "liveOverlayTarget", [](S& s) { return s.getOverlayTexture(); },
        [](S& s, TexturePtr t) { s.setOverlayTexture(t); }, INTERNAL);
    output("outputTexture");
    preview("previewTexture");
    binder.endClass();

    // Each value carries its number explicitly, so the order of these lines has no effect: Preview
    // is 0, Photo 1, Video 2 and Thumbnail 3.
    binder.beginScope("RecordingState", RESTRICTED);
    binder.addEnumValue("Video", 2, RESTRICTED);
    binder.addEnumValue("Photo", 1, RESTRICTED);
    binder.addEnumValue("Preview", 0, RESTRICTED);
    binder.addEnumValue("Thumbnail", 3, RESTRICTED);
    binder.endScope();
    binder.beginScope("LensEntryPoint", INTERNAL);
    // Here the position in the array is the value: LiveCamera is 0, Restart 3 and Map 5. A name
    // put in the middle would renumber those after it, and the loop bound of 6 has to follow the
    // array's length.
    const char* entryPoints[] = {"LiveCamera", "StoryReply", "ChatReply", "Restart", "PreviewCancel", "Map"};
    for (int32_t i = 0; i < 6; ++i)
        binder.addEnumValue(entryPoints[i], i, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel
