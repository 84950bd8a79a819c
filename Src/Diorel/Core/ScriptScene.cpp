#include "Src/Diorel/Core/ScriptScene.h"

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

namespace BV::Diorel {

namespace {
// Scenes written after this core version preview their own preview output.
constexpr int32_t LAST_VERSION_PREVIEWING_RENDER_OUTPUT = 92;

const DelegateSet* delegatesOf(const Scene* scene) {
    const auto& context = scene->getLensContext();
    return context ? context->delegates.get() : nullptr;
}
}  // namespace

namespace {
Scripting::NativeBudget* budgetOf(const Scene* scene) {
    const ScriptManager* scripts = scene ? scene->getScriptManager() : nullptr;
    if (!scripts || !scripts->getEngine())
        return nullptr;
    return &scripts->getEngine()->getInterruptContext().nativeBudget;
}
}  // namespace

std::shared_ptr<const void> chargeLens(const Scene* scene, std::string_view what, std::size_t textureBytes) {
    Scripting::NativeBudget* budget = budgetOf(scene);
    return budget ? budget->charge(what, textureBytes) : nullptr;
}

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

bool ScriptScene::isRecording() const {
    const DelegateSet* delegates = delegatesOf(scene_);
    return delegates && delegates->isRecording();
}

int32_t ScriptScene::getRecordingState() const {
    const DelegateSet* delegates = delegatesOf(scene_);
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
    if (versions && versions->coreVersion > LAST_VERSION_PREVIEWING_RENDER_OUTPUT)
        return scene_->getPreviewOutput();
    return scene_->getRenderOutput();
}
void ScriptScene::setPreviewTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    if (!texture)
        throw Exception("Cannot set liveTarget to null");
    scene_->setPreviewOutput(texture);
}

std::shared_ptr<Primitives::Texture> ScriptScene::getOverlayTexture() const { return scene_->getOverlayOutput(); }
void ScriptScene::setOverlayTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    scene_->setOverlayOutput(texture);
}

}  // namespace BV::Diorel
