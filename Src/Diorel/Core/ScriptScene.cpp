/*
 * Answers a lens script's calls by forwarding them to the Scene, or to the host's delegates
 * reached through the scene's lens context. The context and the delegates may be absent, and the
 * host queries then give a fixed answer instead of failing. A scene object made for a script is
 * first charged to the native budget kept in the script engine. Besides the scene pointer, the
 * only state here is the tracking requirement, which the recording calls set and clear.
 */
#include "Src/Diorel/Core/ScriptScene.h"

#include <iterator>

#include "Src/Common/CameraDelegate.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/ScriptManager.h"

#include "lenses/launchdata.pb.h"

namespace BV::Diorel {

namespace {
// Scenes written after this core version preview their own preview output.
constexpr int32_t LAST_VERSION_PREVIEWING_RENDER_OUTPUT = 92;
// The tracking requirement bit of the camera image.
constexpr int32_t CAMERA_IMAGE_REQUIREMENT = 0x2;
// The entry point scripts see for each launch-data entry point.
constexpr LensEntryPoint ENTRY_POINTS[] = {LensEntryPoint::LiveCamera,    LensEntryPoint::StoryReply,
                                           LensEntryPoint::ChatReply,     LensEntryPoint::Restart,
                                           LensEntryPoint::PreviewCancel, LensEntryPoint::Map};

// The scene must not be null. The pointer is borrowed and keeps nothing alive, so callers use it
// within one call and do not store it.
const DelegateSet* delegatesOf(const Scene* scene) {
    const auto& context = scene->getLensContext();
    return context ? context->delegates.get() : nullptr;
}
}  // namespace

namespace {
// Accepts a null scene, unlike delegatesOf. The budget lives inside the engine's interrupt
// context, so the pointer is good no longer than the engine.
Scripting::NativeBudget* budgetOf(const Scene* scene) {
    const ScriptManager* scripts = scene ? scene->getScriptManager() : nullptr;
    if (!scripts || !scripts->getEngine())
        return nullptr;
    return &scripts->getEngine()->getInterruptContext().nativeBudget;
}
}  // namespace

// A null share means there is no budget to count against: makeForLens then makes the object all
// the same and hands it the empty share.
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

ScriptScene::ScriptScene(Scene* scene) : scene_(scene) { init(scene); }

void ScriptScene::startRecordingTrackingCameraStream(const std::string& name) {
    const DelegateSet* delegates = delegatesOf(scene_);
    const std::shared_ptr<CameraDelegate> camera = delegates ? delegates->getCameraDelegate().lock() : nullptr;
    if (!camera)
        return;
    // From here getTrackingRequirement reports 0x2 and wasActiveOnLastFrame gives true. The locked
    // pointer keeps the camera alive until the call below returns.
    trackingRequirement_ = CAMERA_IMAGE_REQUIREMENT;
    camera->startRecordingTrackingStream(name);
}

void ScriptScene::stopRecordingTrackingCameraStream() {
    const DelegateSet* delegates = delegatesOf(scene_);
    const std::shared_ptr<CameraDelegate> camera = delegates ? delegates->getCameraDelegate().lock() : nullptr;
    if (!camera)
        return;
    // The requirement is a flag, not a count: one stop clears it however many starts came before.
    trackingRequirement_ = 0;
    camera->stopRecordingTrackingStream();
}

std::shared_ptr<SceneObject> ScriptScene::createSceneObject(const std::string& name) {
    // The charge comes first, so when it throws for a spent budget no object is added to the
    // scene.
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

int32_t ScriptScene::getLensEntryPoint() const {
    const auto& context = scene_->getLensContext();
    const velmo::lenses::LaunchData* launch = context ? context->launchMetadata.get() : nullptr;
    int entry = velmo::lenses::LaunchData_EntryPoint_LIVE_CAMERA;
    // An open enumeration: a number the schema does not name stays in the message.
    if (launch && velmo::lenses::LaunchData_EntryPoint_IsValid(launch->entry_point()))
        entry = launch->entry_point();
    // Bounds the index by the table's own size, so an entry the schema names but the table lacks
    // falls back to LiveCamera. With six rows, 2 gives ChatReply and 6 gives LiveCamera.
    if (entry < 0 || static_cast<std::size_t>(entry) >= std::size(ENTRY_POINTS))
        return static_cast<int32_t>(LensEntryPoint::LiveCamera);
    return static_cast<int32_t>(ENTRY_POINTS[entry]);
}

std::string ScriptScene::getCameraType() const {
    const DelegateSet* delegates = delegatesOf(scene_);
    const CameraType type = delegates ? delegates->getCameraType() : CameraType::NotInitialized;
    if (type == CameraType::Front)
        return "front";
    if (type == CameraType::Back)
        return "back";
    // Reached for missing delegates as well as for any camera type other than the two above.
    return "not initialized";
}

int32_t ScriptScene::getRootObjectsCount() const { return static_cast<int32_t>(scene_->getSceneObjects().size()); }

std::shared_ptr<SceneObject> ScriptScene::getRootObject(int32_t index) const {
    auto roots = scene_->getSceneObjects();
    // With three root objects, 0 to 2 pass while -1 and 3 throw.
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
    // Version 92 takes the render output and 93 the preview output; a scene without version checks
    // is treated like an old one.
    if (versions && versions->coreVersion > LAST_VERSION_PREVIEWING_RENDER_OUTPUT)
        return scene_->getPreviewOutput();
    return scene_->getRenderOutput();
}
void ScriptScene::setPreviewTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    // Only this setter refuses null; the output and overlay setters pass it on to the scene.
    if (!texture)
        throw Exception("Cannot set liveTarget to null");
    scene_->setPreviewOutput(texture);
}

std::shared_ptr<Primitives::Texture> ScriptScene::getOverlayTexture() const { return scene_->getOverlayOutput(); }
void ScriptScene::setOverlayTexture(const std::shared_ptr<Primitives::Texture>& texture) {
    scene_->setOverlayOutput(texture);
}

}  // namespace BV::Diorel
