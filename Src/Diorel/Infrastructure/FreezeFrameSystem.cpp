/*
 * Switches a scene between its normal lifecycle mode and a frozen one built around a single root
 * object. root_ doubles as the on/off flag: turnOn creates it, turnOff empties it, and prefabs
 * whose download ends in between are attached below it. Turn-off callbacks are kept as signal
 * connections, and their first error is parked in turnOffError_ until the scene is restored.
 */
#include "Src/Diorel/Infrastructure/FreezeFrameSystem.h"

#include <exception>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Core/SceneLifecycleStrategy.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel::Infrastructure {

FreezeFrameSystem::FreezeFrameSystem(Scene* scene)
    : scene_(scene), savedMode_(LensLifecycleMode::Legacy), turnOffSignal_(std::make_shared<Signals::Signal<>>()) {}

FreezeFrameSystem::~FreezeFrameSystem() = default;

void FreezeFrameSystem::turnOn() {
    if (isTurnedOn())
        return;
    if (const auto* strategy = scene_->getLifecycleStrategy(); strategy && strategy->getPhase() != LifecyclePhase::IDLE)
        throw Exception("Cannot turn on freeze frame system if lifecycle is not Idle");
    // Must be read before the switch below, since turnOff puts this value back.
    savedMode_ = scene_->getLensLifecycleMode();
    scene_->setLensLifecycleMode(LensLifecycleMode::SceneSubtree);
    root_ = scene_->addSceneObject(BV::uid(), "FreezeFrame");
    // The strategy is fetched again because the mode has changed since the check above. If it is
    // not a subtree strategy, the root exists but is not enabled here.
    if (auto* subtree = dynamic_cast<SubtreeLifecycleStrategy*>(scene_->getLifecycleStrategy()))
        subtree->enableObjectHierarchy(root_);
}

void FreezeFrameSystem::enablePrefab(const std::string& prefabAssetId) {
    std::weak_ptr<FreezeFrameSystem> self = shared_from_this();
    AssetSystem* assets = scene_->getSystem<Infrastructure::AssetSystem>();
    if (!assets)
        return;
    assets->downloadAsset(
        prefabAssetId, RemoteAssetsDelegate::AssetType::Standard,
        [self](const std::string& id, const std::string&, const std::shared_ptr<Primitives::Asset>& asset) {
            // Checked on arrival, not on request: a download that outlives its freeze is dropped,
            // but if the system was turned off and on again meanwhile, the prefab lands under the
            // new root.
            auto system = self.lock();
            if (!system || !system->isTurnedOn())
                return;
            auto prefab = std::dynamic_pointer_cast<Primitives::Prefab>(asset);
            if (!prefab) {
                BV_LOG_ERROR("FreezeFrameSystem: Failed to create prefab from asset: %s\n", id.c_str());
                return;
            }
            if (auto object = std::dynamic_pointer_cast<SceneObject>(prefab->instantiate()))
                object->setParent(system->root_.get(), false);
        },
        [](const std::string&) {}, std::string());
}

void FreezeFrameSystem::turnOff() {
    if (!isTurnedOn())
        return;
    turnOffError_ = nullptr;
    turnOffSignal_->emit();
    // Connections made by a callback during the emit are removed too, so nothing registered up to
    // here carries over to the next freeze.
    while (!turnOffConnections_.empty()) {
        turnOffConnections_.back().disconnect();
        turnOffConnections_.pop_back();
    }
    // root_ is emptied before destroy runs, so code reached from there sees the system as off and
    // a nested turnOff returns at once. The local pointer keeps the object alive meanwhile.
    const std::shared_ptr<SceneObject> root = std::move(root_);
    root_.reset();
    root->destroy();
    scene_->setLensLifecycleMode(savedMode_);
    if (const std::exception_ptr error = std::exchange(turnOffError_, nullptr))
        std::rethrow_exception(error);
}

// Also works while the system is off: the callback then waits for the end of the next freeze. An
// empty pointer is ignored.
void FreezeFrameSystem::registerTurnOffCallback(const TurnOffCallback& callback) {
    if (!callback)
        return;
    // A failing callback does not stop the others: its error waits for the end of turnOff.
    turnOffConnections_.push_back(turnOffSignal_->connect([this, callback] {
        try {
            callback->callNow();
        } catch (...) {
            if (!turnOffError_)
                turnOffError_ = std::current_exception();
        }
    }));
}

void FreezeFrameSystem::bindScript(Scripting::Binder& binder) {
    using VisibilityLevel::INTERNAL;
    using S = FreezeFrameSystem;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<S, ScriptObject>("FreezeFrameSystem", INTERNAL);
    binder.addExternalMethod(
        "registerTurnOffCallback",
        [](S& s, Function callback) {
            s.registerTurnOffCallback(TurnOffCallback::element_type::fromScript(Events::holdScriptFunction(callback)));
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
