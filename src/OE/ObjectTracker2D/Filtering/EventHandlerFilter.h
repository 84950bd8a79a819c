#pragma once
// Debounces the per-frame event confidences a tracker writes into on/off
// states and reports at most one event as active: the active one of highest
// configured priority, with the frames where it starts and finishes marked.

#include <string>
#include <unordered_map>

#include "src/OE/ObjectTracker2D/Filtering/ConfiguredFilter.h"
#include "src/OE/ObjectTracker2D/Filtering/FilterConfigs.h"

namespace OE::ObjectTracker2D {

class EventHandlerFilter : public ConfiguredFilter<EventHandlerFilterConfig> {
public:
    enum Phase : int { Idle = 0, Arming = 1, Active = 2 };
    struct EventState {
        int phase = Idle;
        int enableCount = 0;
        int disableCount = 0;
    };

    EventHandlerFilter();

    void UpdateState(const std::shared_ptr<Object>& object, const StateParams& params) override;
    // Throws std::logic_error when a configured event ranked before the winner is missing.
    void UpdateObject(std::shared_ptr<Object>& object, const StateParams& params) override;

    const std::unordered_map<std::string, EventState>& eventStates() const { return eventStates_; }

private:
    std::unordered_map<std::string, Object::Event> previousEvents;
    std::unordered_map<std::string, EventState> eventStates_;
};

}  // namespace OE::ObjectTracker2D
