#include "Src/Diorel/Infrastructure/FreezeFrameSystem.h"

#include <exception>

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

FreezeFrameSystem::FreezeFrameSystem(Scene* scene) : scene_(scene), savedMode_(LensLifecycleMode::Legacy) {}

FreezeFrameSystem::~FreezeFrameSystem() = default;

void FreezeFrameSystem::turnOn() {
    if (isTurnedOn())
        return;
    if (const auto* strategy = scene_->getLifecycleStrategy(); strategy && strategy->getPhase() != LifecyclePhase::IDLE)
        throw Exception("Cannot turn on freeze frame system if lifecycle is not Idle");
    savedMode_ = scene_->getLensLifecycleMode();
    scene_->setLensLifecycleMode(LensLifecycleMode::SceneSubtree);
    root_ = scene_->addSceneObject(BV::uid(), "FreezeFrame");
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
    std::exception_ptr firstError;
    const std::vector<TurnOffCallback> callbacks = std::move(turnOffCallbacks_);
    turnOffCallbacks_.clear();
    for (const auto& callback : callbacks) {
        try {
            callback->callNow();
        } catch (...) {
            if (!firstError)
                firstError = std::current_exception();
        }
    }
    const std::shared_ptr<SceneObject> root = std::move(root_);
    root_.reset();
    root->destroy();
    scene_->setLensLifecycleMode(savedMode_);
    if (firstError)
        std::rethrow_exception(firstError);
}

void FreezeFrameSystem::registerTurnOffCallback(const TurnOffCallback& callback) {
    if (callback)
        turnOffCallbacks_.push_back(callback);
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
