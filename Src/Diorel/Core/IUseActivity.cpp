/*
 * Stamps an object with the scene clock's update and render frame numbers, compares the stamps
 * with the current numbers, and calls a hook when the object turns active or inactive.
 */
#include "Src/Diorel/Core/IUseActivity.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Infrastructure {

void IUseActivity::init(Scene* scene) {
    // Later calls stop here, so the first scene stays bound, even a null one.
    if (initialized_)
        return;
    initialized_ = true;
    scene_ = scene;
    if (scene_ && servicesOf(scene_)->getTime()) {
        lastUpdateFrame_ = static_cast<uint32_t>(servicesOf(scene_)->getTime()->updateFrame());
        lastRenderFrame_ = static_cast<uint32_t>(servicesOf(scene_)->getTime()->renderFrame());
    }
    onBecameActive();
}

void IUseActivity::markActive() {
    if (!scene_ || !servicesOf(scene_)->getTime())
        return;
    lastUpdateFrame_ = static_cast<uint32_t>(servicesOf(scene_)->getTime()->updateFrame());
    lastRenderFrame_ = static_cast<uint32_t>(servicesOf(scene_)->getTime()->renderFrame());
}

bool IUseActivity::wasActiveOnLastFrame() const {
    if (!scene_ || !servicesOf(scene_)->getTime())
        throw Exception("No scene was provided so unable to determine if active last frame");
    const Time* clock = servicesOf(scene_)->getTime();
    // Adding to the stamp avoids the unsigned wrap that subtracting from frame 0 would cause. A
    // stamp of 7 passes at frame 8 but not at 9, where the render count decides.
    if (lastUpdateFrame_ + 1u >= static_cast<uint32_t>(clock->updateFrame()))
        return true;
    return lastRenderFrame_ + 1u >= static_cast<uint32_t>(clock->renderFrame());
}

bool IUseActivity::checkActive() {
    bool active = wasActiveOnLastFrame();
    if (active != wasActive_) {
        wasActive_ = active;
        if (active)
            onBecameActive();
        else
            onBecameInactive();
    }
    return active;
}

}  // namespace BV::Diorel::Infrastructure
