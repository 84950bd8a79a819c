#include "src/OE/ObjectTracker2D/Filtering/EventHandlerFilter.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace OE::ObjectTracker2D {

EventHandlerFilter::EventHandlerFilter() {
    previousEvents.max_load_factor(1.0f);
    eventStates_.max_load_factor(1.0f);
}

void EventHandlerFilter::UpdateState(const std::shared_ptr<Object>& object, const StateParams&) {
    for (const auto& [name, event] : object->events) {
        EventState& s = eventStates_[name];
        const auto& configured = config_->events;
        const auto found = std::find_if(configured.begin(), configured.end(),
                                        [&name = name](const auto& e) { return e.name == name; });
        if (found == configured.end())
            continue;
        const float c = event.confidence;
        if (c > found->enableThreshold) {
            s.disableCount = 0;
            s.enableCount += 1;
            if (s.phase != Active)
                s.phase = s.enableCount < found->enableFrames ? Arming : Active;
        } else if (c < found->disableThreshold) {
            if (s.phase == Idle) {
                s.enableCount = 0;
                s.disableCount = 0;
            } else {
                s.disableCount += 1;
                if (s.disableCount >= found->disableFrames)
                    s = EventState{};
            }
        } else if (s.phase == Arming) {
            s.enableCount += 1;
            if (s.enableCount >= found->enableFrames) {
                s.phase = Active;
                s.disableCount = 0;
            }
        }
    }
}

void EventHandlerFilter::UpdateObject(std::shared_ptr<Object>& object, const StateParams&) {
    std::optional<std::string> winner;
    for (const auto& configured : config_->events) {
        const auto state = eventStates_.find(configured.name);
        if (object->events.count(configured.name) == 0 || state == eventStates_.end())
            throw std::logic_error("EventHandlerFilter: unexpected event name");
        if (state->second.phase == Active) {
            winner = configured.name;
            break;
        }
    }
    for (auto& [name, event] : object->events) {
        const auto previous = previousEvents.find(name);
        const bool wasActive = previous != previousEvents.end() && previous->second.isActive;
        if (winner && name == *winner) {
            event.justStarted = !wasActive;
            event.isActive = true;
            event.justFinished = false;
        } else {
            event.justFinished = wasActive;
            event.isActive = false;
            event.justStarted = false;
        }
    }
    previousEvents = object->events;
}

}  // namespace OE::ObjectTracker2D
