#pragma once
// What a scene's hints system needs of the lens effect's hints manager: the one current
// hint of the lens, shown, hidden and timed out on the engine clock.

#include <string>

namespace BV {
class TrackingData;
}

namespace BV::Diorel::Infrastructure {

class IHintsManager {
public:
    virtual ~IHintsManager() = default;
    // Replaces the current hint; a duration of -1 keeps it until it is hidden.
    virtual void showHint(const std::string& owner, const std::string& hintId, float duration) = 0;
    // Hides the current hint, if any.
    virtual void hideHint() = 0;
    // Only when `hintId` is the one shown.
    virtual void hideHint(const std::string& hintId) = 0;
    // Once per frame: hides the hint whose time ran out.
    virtual void update(const TrackingData* trackingData) = 0;
};

}  // namespace BV::Diorel::Infrastructure
