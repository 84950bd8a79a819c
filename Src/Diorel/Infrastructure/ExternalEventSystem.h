#pragma once
// The scene's external events: every message the host sends the lens (type and data)
// reaches each of them. The events' class sits above this library: the set holds them
// through the receiver interface below.

#include <set>
#include <string>

namespace BV::Diorel::Infrastructure {

// What takes the host's messages: the scene's external events.
class IExternalEventReceiver {
public:
    virtual ~IExternalEventReceiver() = default;
    virtual void trigger(const std::string& type, const std::string& data) = 0;
};

class ExternalEventSystem final {
public:
    void addEvent(IExternalEventReceiver* event) { events_.insert(event); }
    void removeEvent(IExternalEventReceiver* event) { events_.erase(event); }
    void triggerEvents(const std::string& type, const std::string& data);

private:
    std::set<IExternalEventReceiver*> events_;
};

}  // namespace BV::Diorel::Infrastructure
