#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"

#include "Src/Diorel/SceneEvents/NonTrackingEvents/FrameEvents.h"

namespace BV::Diorel::Infrastructure {

void ExternalEventSystem::triggerEvents(const std::string& type, const std::string& data) {
    for (Events::ExternalEvent* event : events_)
        event->trigger(type, data);
}

}  // namespace BV::Diorel::Infrastructure
