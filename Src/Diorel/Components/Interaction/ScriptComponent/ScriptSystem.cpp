/*
 * Asks each live script component of the scene to re-derive its inputs, then gathers the names of
 * reference inputs that still hold no object, each paired with its component.
 */
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptSystem.h"

#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Events {

std::vector<std::pair<std::shared_ptr<Components::ScriptComponent>, std::string>> ScriptSystem::getUnsetRefs() {
    std::vector<std::pair<std::shared_ptr<Components::ScriptComponent>, std::string>> unset;
    const auto& components = servicesOf(scene_)->getEntityRegistry()->list<Components::ScriptComponent>();
    for (std::size_t i = 0; i < components.size(); ++i) {
        Components::ScriptComponent* component = components[i];
        if (component->isDestroyed())
            continue;
        // Has to run before the names are queried, since it rebuilds the inputs they come from.
        component->parseScripts();
        // The returned pairs share ownership, so a component outlives its removal while a caller
        // holds the list.
        auto shared = std::static_pointer_cast<Components::ScriptComponent>(component->shared_from_this());
        for (auto& name : component->getUnsetRefInputNames())
            unset.emplace_back(shared, std::move(name));
    }
    return unset;
}

}  // namespace BV::Diorel::Events
