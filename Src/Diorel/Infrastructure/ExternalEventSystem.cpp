/*
 * Passes a host message to every registered receiver, in the set's pointer order rather than the
 * order of registration.
 */
#include "Src/Diorel/Infrastructure/ExternalEventSystem.h"

namespace BV::Diorel::Infrastructure {

void ExternalEventSystem::triggerEvents(const std::string& type, const std::string& data) {
    for (IExternalEventReceiver* event : events_)
        event->trigger(type, data);
}

}  // namespace BV::Diorel::Infrastructure
