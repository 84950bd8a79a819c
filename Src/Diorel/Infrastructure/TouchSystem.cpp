/*
 * Forwards touch handler registration to a weakly held touch manager, locking it for the length of
 * each call, and finds the touch system among a scene's systems.
 */
#include "Src/Diorel/Infrastructure/TouchSystem.h"

#include "Src/Common/TouchInput.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Infrastructure {

TouchSystem::~TouchSystem() = default;

void TouchSystem::registerTouchHandler(const std::shared_ptr<TouchInputHandler>& handler) const {
    if (auto manager = touchManager_.lock())
        manager->registerTouchInputHandler(handler);
}

void TouchSystem::unregisterTouchHandler(const std::shared_ptr<TouchInputHandler>& handler) const {
    if (auto manager = touchManager_.lock())
        manager->unregisterTouchInputHandler(handler);
}

// Returns the first system whose dynamic type matches; the scene keeps ownership of it.
TouchSystem* findTouchSystem(const Scene& scene) {
    for (const auto& system : servicesOf(scene).getSystems())
        if (auto* touch = dynamic_cast<TouchSystem*>(system.get()))
            return touch;
    return nullptr;
}

}  // namespace BV::Diorel::Infrastructure
