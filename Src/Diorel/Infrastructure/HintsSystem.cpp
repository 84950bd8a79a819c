/*
 * Passes hint calls on to the manager, or does nothing while none is set.
 */
#include "Src/Diorel/Infrastructure/HintsSystem.h"

namespace BV::Diorel::Infrastructure {

bool HintsSystem::showHint(const std::string& hintId, float duration) {
    // An empty lens id is refused because the manager is given the hint under it; hiding passes no
    // lens id and needs none.
    if (!manager_ || lensId_.empty())
        return false;
    manager_->showHint(lensId_, hintId, duration);
    return true;
}

bool HintsSystem::hideHint(const std::string& hintId) {
    if (!manager_)
        return false;
    manager_->hideHint(hintId);
    return true;
}

bool HintsSystem::hideCurrentHint() {
    if (!manager_)
        return false;
    manager_->hideHint();
    return true;
}

void HintsSystem::update(const TrackingData* trackingData) {
    if (manager_)
        manager_->update(trackingData);
}

}  // namespace BV::Diorel::Infrastructure
