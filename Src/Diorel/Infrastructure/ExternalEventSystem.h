#pragma once
// The scene's external events: every message the host sends the lens (type and data)
// reaches each of them.

#include <memory>
#include <set>
#include <string>

#include "Src/Diorel/Infrastructure/SceneSystems.h"

namespace BV::Diorel::Events {
class ExternalEvent;
}

namespace BV::Diorel::Infrastructure {

class ExternalEventSystem final : public ISceneSystem, public std::enable_shared_from_this<ExternalEventSystem> {
public:
    std::string_view systemName() const override { return "ExternalEventSystem"; }
    void addEvent(Events::ExternalEvent* event) { events_.insert(event); }
    void removeEvent(Events::ExternalEvent* event) { events_.erase(event); }
    void triggerEvents(const std::string& type, const std::string& data);

private:
    std::set<Events::ExternalEvent*> events_;
};

}  // namespace BV::Diorel::Infrastructure
