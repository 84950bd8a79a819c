/*
 * Drives a scene's components through turning on, frames and turning off, in priority order.
 * update() calls the strategy's internalUpdate(), which walks raw component pointers through
 * start, update and lateUpdate and steps physics, touch, systems and events around those walks.
 * During a walk the scene defers releasing components, so the pointers outlive a destroy. The base
 * class is the legacy strategy and keeps two sorted orders. The fixed one uses a single order and
 * records its position in phase_, walkState_ and currentComponent_, from which
 * componentEnabledChanged() lets a newly enabled component catch up. The subtree one changes which
 * components are gathered.
 */
#include "Src/Diorel/Core/IPhysicsWorld.h"
#include "Src/Diorel/Core/SceneLifecycleStrategy.h"

#include <algorithm>

#include "Src/Diorel/Core/Input/TouchDataProvider.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"
#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Infrastructure {

namespace {
// The systems' steps run in the order the scene made them (its system table's).
template <typename Step>
void forEachSystem(Scene& scene, Step step) {
    for (const auto& system : scene.getSystems())
        if (system)
            step(*system);
}
}  // namespace

namespace {
// Greater priority first; ties in creation order.
bool runsBeforeDescending(const Component* a, const Component* b) {
    if (a->getBaseUpdatePriority() != b->getBaseUpdatePriority())
        return a->getBaseUpdatePriority() > b->getBaseUpdatePriority();
    return a->getInScenePriority() < b->getInScenePriority();
}
// Only the priority test is flipped, so this is not the reverse of the descending order. With A
// and B at priority 1, created in that order, and C at 2, ascending gives A, B, C and descending
// gives C, A, B.
bool runsBeforeAscending(const Component* a, const Component* b) {
    if (a->getBaseUpdatePriority() != b->getBaseUpdatePriority())
        return a->getBaseUpdatePriority() < b->getBaseUpdatePriority();
    return a->getInScenePriority() < b->getInScenePriority();
}

template <typename F>
void forEachWalked(const SceneLifecycleStrategy::LockedComponents& locked, F&& step) {
    for (Component* component : locked)
        step(component);
}
}  // namespace

// The count is fixed here, so the cache must be filled before it is locked. Reordering it
// afterwards is fine, as onLoopStart() does, because begin() reads the vector on each call.
SceneLifecycleStrategy::LockedComponents::LockedComponents(SceneLifecycleStrategy* strategy)
    : strategy_(strategy), count_(strategy->componentsCache_.size()) {
    strategy_->scene_->beginDeferredComponentRelease();
}

SceneLifecycleStrategy::LockedComponents::~LockedComponents() { strategy_->unlockComponentsCache(); }

Component* const* SceneLifecycleStrategy::LockedComponents::begin() const { return strategy_->componentsCache_.data(); }

std::unique_ptr<SceneLifecycleStrategy> SceneLifecycleStrategy::createLegacy(Scene* scene) {
    return std::make_unique<SceneLifecycleStrategy>(scene);
}
std::unique_ptr<SceneLifecycleStrategy> SceneLifecycleStrategy::createFixed(Scene* scene) {
    return std::make_unique<FixedLifecycleStrategy>(scene);
}
std::unique_ptr<SceneLifecycleStrategy> SceneLifecycleStrategy::createSceneSubtree(Scene* scene) {
    return std::make_unique<SubtreeLifecycleStrategy>(scene);
}

void SceneLifecycleStrategy::getComponentsToUpdate(std::vector<Component*>& out) {
    const auto& components = scene_->getComponents();
    out.resize(components.size());
    std::size_t i = 0;
    for (const auto& component : components)
        out[i++] = component.get();
}

void SceneLifecycleStrategy::sortDescending() {
    std::sort(componentsCache_.begin(), componentsCache_.end(), runsBeforeDescending);
}
void SceneLifecycleStrategy::sortAscending() {
    std::sort(componentsCache_.begin(), componentsCache_.end(), runsBeforeAscending);
}

SceneLifecycleStrategy::LockedComponents SceneLifecycleStrategy::lockComponentsCache() {
    return LockedComponents(this);
}

void SceneLifecycleStrategy::unlockComponentsCache() {
    // Emptied first, because ending the deferral may free components the cache still points to.
    componentsCache_.clear();
    scene_->endDeferredComponentRelease();
}

SceneLifecycleStrategy::LockedComponents SceneLifecycleStrategy::collectComponents() {
    getComponentsToUpdate(componentsCache_);
    return lockComponentsCache();
}

SceneLifecycleStrategy::LockedComponents SceneLifecycleStrategy::collectAndSortComponents() {
    getComponentsToUpdate(componentsCache_);
    sortDescending();
    return lockComponentsCache();
}

void SceneLifecycleStrategy::updateSceneEventEntities() {
    const auto& entities = scene_->getEntityRegistry()->list<IUseSceneEvents>();
    for (std::size_t i = 0; i < entities.size(); ++i)
        entities[i]->update();
}

void SceneLifecycleStrategy::update() {
    ProfilingMarkerScope scope(ProfilingFilter::NativeCPU->isEnabled(), "SceneLifecycleStrategy::update");
    scope.begin();
    if (!scene_->isDebugMode()) {
        internalUpdate();
        return;
    }
    // In debug mode a std::exception ends the frame where it was thrown and is logged; the frame's
    // remaining steps are skipped. Outside debug mode it reaches the caller.
    try {
        internalUpdate();
    } catch (const std::exception& error) {
        BV_LOG_WARNING("Script Error: %s", error.what());
    }
}

void SceneLifecycleStrategy::refreshFrameOrder() {
    const uint64_t revision = scene_->getComponentsRevision();
    // The flag covers the first frame: frameOrderRevision_ starts at 0, so a scene whose revision
    // is also 0 would otherwise pass as up to date with both lists empty.
    if (frameOrderValid_ && revision == frameOrderRevision_)
        return;
    // The same steps as a walk that gathers the list every frame, so that
    // components of equal order keep exactly the places they had.
    getComponentsToUpdate(startOrder_);
    std::sort(startOrder_.begin(), startOrder_.end(), runsBeforeAscending);
    // std::sort is not stable, so the order of its input can decide where components equal in both
    // keys end up. That is why the descending order is sorted from the ascending one and not from
    // a fresh list.
    updateOrder_ = startOrder_;
    std::sort(updateOrder_.begin(), updateOrder_.end(), runsBeforeDescending);
    frameOrderRevision_ = revision;
    frameOrderValid_ = true;
}

void SceneLifecycleStrategy::internalUpdate() {
    refreshFrameOrder();
    // Components destroyed during the frame stay allocated until it ends;
    // the lists hold the components of the frame's start throughout.
    struct FrameScope {
        SceneLifecycleStrategy& self;
        explicit FrameScope(SceneLifecycleStrategy& strategy) : self(strategy) {
            self.scene_->beginDeferredComponentRelease();
        }
        // Runs on an exception too, so phase_ returns to IDLE and the deferral begun above is
        // always ended.
        ~FrameScope() {
            self.phase_ = LifecyclePhase::IDLE;
            self.scene_->endDeferredComponentRelease();
        }
    } frame(*this);
    const uint64_t revisionAtStart = frameOrderRevision_;
    phase_ = LifecyclePhase::START;
    forEachSystem(*scene_, [](ISceneSystem& system) { system.updateSceneTrackingConsumers(); });
    if (auto* world = scene_->getPhysicsWorld())
        world->update(scene_->getTime()->delta());
    if (auto* touch = scene_->getTouchDataProvider())
        touch->update();
    for (Component* c : startOrder_)
        c->start();
    // Say A has priority 2 and B has 1, and B raises itself to 3 in start(). The stored update
    // order was A, B; sorting again makes it B, A for this frame. Components added during start()
    // wait for the next frame, which gathers the list afresh because the flag is cleared.
    if (scene_->getComponentsRevision() != revisionAtStart) {
        // An order changed during start applies to this frame's update; the
        // frame's set of components stays the one it started with.
        updateOrder_ = startOrder_;
        std::sort(updateOrder_.begin(), updateOrder_.end(), runsBeforeDescending);
        frameOrderValid_ = false;
    }
    phase_ = LifecyclePhase::UPDATE;
    for (Component* c : updateOrder_)
        c->update();
    updateSceneEventEntities();
    phase_ = LifecyclePhase::LATE_UPDATE;
    for (Component* c : updateOrder_)
        c->lateUpdate();
    if (auto* events = scene_->getEventManager())
        events->update();
}

void SceneLifecycleStrategy::onLoopStart() {
    getComponentsToUpdate(componentsCache_);
    {
        auto locked = lockComponentsCache();
        sortAscending();
        forEachWalked(locked, [](Component* c) { c->timeStart(); });
    }
    phase_ = LifecyclePhase::IDLE;
}

void SceneLifecycleStrategy::turnOn() {
    forEachSystem(*scene_, [](ISceneSystem& system) { system.sceneTurningOn(); });
    {
        auto locked = collectAndSortComponents();
        forEachWalked(locked, [](Component* c) { c->turnOn(); });
        if (auto* events = scene_->getEventManager())
            events->turnOn();
    }
    phase_ = LifecyclePhase::IDLE;
}

// Everything runs under one lock, so a component destroyed while turning off stays allocated until
// the last system stage is done. The event manager is turned off before the components, but its
// callbacks run only after the components and the scene event entities are off.
void SceneLifecycleStrategy::turnOff() {
    {
        auto locked = collectAndSortComponents();
        if (auto* events = scene_->getEventManager())
            events->turnOff();
        forEachWalked(locked, [](Component* c) { c->turnOff(); });
        const auto& entities = scene_->getEntityRegistry()->list<IUseSceneEvents>();
        for (std::size_t i = 0; i < entities.size(); ++i)
            entities[i]->turnOff();
        if (auto* events = scene_->getEventManager())
            events->runCallbacks();
        // One pass over the systems per stage, so the stage decides the order and the table
        // position matters only within a stage. A system whose stage lies outside this range is
        // not called.
        for (int stage = ISceneSystem::TURN_OFF_TEXT_INPUT; stage <= ISceneSystem::TURN_OFF_CLIENT_INTERFACE; ++stage)
            forEachSystem(*scene_, [stage](ISceneSystem& system) {
                if (system.sceneTurnedOffStage() == stage)
                    system.sceneTurnedOff();
            });
    }
    phase_ = LifecyclePhase::IDLE;
}

void SceneLifecycleStrategy::processVideoRecording() {
    const auto& writers = scene_->getEntityRegistry()->list<IVideoFrameWriter>();
    for (std::size_t i = 0; i < writers.size(); ++i)
        if (writers[i]->isWritingEnabled())
            writers[i]->writeFrame();
}

void SceneLifecycleStrategy::componentEnabledChanged(Component* component) { component->onEnabledChanged(); }

// Fixed and SceneSubtree.

SceneLifecycleStrategy::LockedComponents FixedLifecycleStrategy::collectAndSortComponents() {
    // A subtree can change without the scene's revision telling, so that strategy gathers and
    // sorts anew on each call.
    if (!keepsSortedOrder_)
        return SceneLifecycleStrategy::collectAndSortComponents();
    // The same list sorted the same way gives the same order, ties included,
    // so the last sort stands until the list or an update order changes.
    const uint64_t revision = scene_->getComponentsRevision();
    if (!sortedValid_ || revision != sortedRevision_) {
        getComponentsToUpdate(sortedOrder_);
        std::sort(sortedOrder_.begin(), sortedOrder_.end(), runsBeforeDescending);
        sortedRevision_ = revision;
        sortedValid_ = true;
    }
    // Copied, because releasing the lock clears componentsCache_ while sortedOrder_ has to survive
    // for the next call.
    componentsCache_.assign(sortedOrder_.begin(), sortedOrder_.end());
    return lockComponentsCache();
}

void FixedLifecycleStrategy::internalUpdate() {
    // Checked before the lock is taken, so a mismatch leaves the strategy's state untouched.
    if (scene_->getLensLifecycleMode() == LensLifecycleMode::Legacy)
        throw Exception("Looks like you changed Core compatibility version but forgot to update lifecycleStrategy");
    auto locked = collectAndSortComponents();
    // Declared after the lock and therefore destroyed before it: the position is reset to idle
    // before the deferral ends and components may be freed. It also runs when a step throws.
    struct Reset {
        FixedLifecycleStrategy* self;
        ~Reset() {
            self->currentComponent_ = nullptr;
            self->phase_ = LifecyclePhase::IDLE;
            self->walkState_ = 0;
        }
    } reset{this};
    // Components would otherwise still carry the phase they reached last frame, and
    // pumpComponentPhase() throws for one that is already at LATE_UPDATE.
    forEachWalked(locked, [](Component* c) { c->setPhase(ComponentPhase::AWAKE); });
    phase_ = LifecyclePhase::START;
    // walkState_ places the frame relative to the current phase's component walk: 0 before it, 1
    // during it, 2 after it. componentEnabledChanged() uses it to tell whether the walk will still
    // reach a component.
    walkState_ = 0;
    if (auto* world = scene_->getPhysicsWorld())
        world->update(scene_->getTime()->delta());
    walkState_ = 1;
    forEachWalked(locked, [this](Component* c) {
        currentComponent_ = c;
        c->start();
    });
    currentComponent_ = nullptr;
    phase_ = LifecyclePhase::UPDATE;
    walkState_ = 0;
    if (auto* touch = scene_->getTouchDataProvider())
        touch->update();
    forEachSystem(*scene_, [](ISceneSystem& system) { system.updateSceneTrackingConsumers(); });
    walkState_ = 1;
    forEachWalked(locked, [this](Component* c) {
        currentComponent_ = c;
        c->update();
    });
    currentComponent_ = nullptr;
    // The phase is still UPDATE but its walk is over, so a component enabled by a scene event
    // entity gets its missed update() at once. The event callbacks after the last walk work the
    // same way for lateUpdate().
    walkState_ = 2;
    updateSceneEventEntities();
    phase_ = LifecyclePhase::LATE_UPDATE;
    walkState_ = 1;
    forEachWalked(locked, [this](Component* c) {
        currentComponent_ = c;
        c->lateUpdate();
    });
    currentComponent_ = nullptr;
    walkState_ = 2;
    if (auto* events = scene_->getEventManager())
        events->runCallbacks();
    if (auto* scripts = scene_->getScriptManager())
        scripts->setCurrentStorage();
}

void FixedLifecycleStrategy::onLoopStart() {
    phase_ = LifecyclePhase::IDLE;
    auto locked = collectAndSortComponents();
    walkState_ = 1;
    forEachWalked(locked, [this](Component* c) {
        currentComponent_ = c;
        c->timeStart();
    });
    currentComponent_ = nullptr;
    walkState_ = 2;
}

// A component's phase names the last step it took, and this runs the next one. The component
// advances its own phase, which is why the caller checks that it moved.
void FixedLifecycleStrategy::pumpComponentPhase(Component* component) {
    switch (component->getPhase()) {
        case ComponentPhase::AWAKE: component->start(); break;
        case ComponentPhase::START: component->update(); break;
        case ComponentPhase::UPDATE: component->lateUpdate(); break;
        case ComponentPhase::LATE_UPDATE:
            throw Exception("Trying to update component that already was lateUpdated. This should not happen");
        default: throw Exception("unknown phase");
    }
}

void FixedLifecycleStrategy::componentEnabledChanged(Component* c) {
    // While idle the change is only logged: onEnabledChanged() is not called and there is no
    // catch-up.
    if (phase_ == LifecyclePhase::IDLE) {
        BV_LOG_WARNING("Changing component enabled state outside of main processing phase\n");
        return;
    }
    c->onEnabledChanged();
    if (!c->isEffectivelyEnabled() || c->getPhase() == phase_)
        return;
    // Brings the component to one step short of the current phase. In LATE_UPDATE (3), a component
    // at 0 is pumped to 1 and then 2, where 2 < 2 ends the loop. The last step is left to the
    // switch below, since the walk may still deliver it.
    while (c->getPhase() < phase_ - 1) {
        int32_t before = c->getPhase();
        pumpComponentPhase(c);
        // A step that cannot advance (the component turned itself off) ends the catch-up.
        if (c->getPhase() == before)
            return;
    }
    switch (walkState_) {
        case 0: return;
        case 2: pumpComponentPhase(c); return;
        case 1: {
            Component* k = currentComponent_;
            if (!k || c->getPhase() >= k->getPhase())
                return;
            // The component is one step behind the one being walked. With the current one at phase
            // 2 and priority 5, a component at phase 1 with priority 8 sorts earlier, so its turn
            // has passed and it is pumped now. With priority 2 its turn is still to come, and
            // pumping it here would run the step twice.
            if (c->getPhase() == k->getPhase() - 1) {
                if (runsBeforeDescending(c, k))
                    pumpComponentPhase(c);
                return;
            }
            pumpComponentPhase(c);
            return;
        }
        default: throw Exception("unknown phase");
    }
}

// The set shares ownership, so a root stays alive and enabled as long as this strategy exists.
// Enabling the same root again has no effect.
void SubtreeLifecycleStrategy::enableObjectHierarchy(const std::shared_ptr<SceneObject>& root) {
    enabledRoots_.insert(root);
}

void SubtreeLifecycleStrategy::getComponentsToUpdate(std::vector<Component*>& out) {
    out.clear();
    std::vector<SceneObject*> stack;
    for (const auto& root : enabledRoots_) {
        stack.push_back(root.get());
        // Depth first, components before children, children in order.
        while (!stack.empty()) {
            SceneObject* object = stack.back();
            stack.pop_back();
            for (Component* component : object->getComponentList())
                if (component)
                    out.push_back(component);
            const auto& children = object->getChildren();
            // Pushed in reverse because the stack pops the last one first. For children A and B it
            // pushes B, then A, so A and its whole subtree come out before B.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(*it);
        }
    }
}

}  // namespace BV::Diorel::Infrastructure
