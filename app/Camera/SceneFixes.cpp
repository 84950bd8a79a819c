#include "app/Camera/SceneFixes.h"

#include "Src/Diorel/Components/Camera.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"
#include "Src/Diorel/Scene.h"
#include "Src/Effects/ComplexEffect.h"

namespace VCam::SceneFixes {

void apply(BV::ComplexEffect* effect, bool) {
    BV::Diorel::Scene* scene = effect ? effect->getDiorelScene() : nullptr;
    if (!scene)
        return;
    for (const auto& component : scene->getComponents())
        if (auto* camera = dynamic_cast<BV::Diorel::Components::Camera*>(component.get()))
            camera->setFar(10.0f * camera->getFar());
}

std::string triggerExternalEvent(BV::ComplexEffect* effect, const std::string& type, const std::string& data) {
    BV::Diorel::Scene* scene = effect ? effect->getDiorelScene() : nullptr;
    BV::Diorel::Infrastructure::ExternalEventSystem* events = scene ? scene->getExternalEventSystem() : nullptr;
    if (!events)
        return {};
    try {
        events->triggerEvents(type, data);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string setExternalImage(BV::ComplexEffect* effect, const std::string& path) {
    BV::Diorel::Scene* scene = effect ? effect->getDiorelScene() : nullptr;
    BV::Diorel::Infrastructure::ClientInterfaceSystem* client = scene ? scene->getClientInterfaceSystem() : nullptr;
    if (!client)
        return {};
    try {
        client->setExternalImage(path, {0, 0, 0, 0}, 0);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace VCam::SceneFixes
