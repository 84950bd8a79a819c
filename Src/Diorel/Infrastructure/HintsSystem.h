#pragma once
// The scene's hint service: forwards a lens's show, hide and per-frame calls to the lens
// effect's hints manager under the lens's identifier. Until the effect hands it a manager
// every call does nothing and answers false.

#include <memory>
#include <string>

#include "Src/Diorel/Core/Object.h"
#include "Src/Diorel/Infrastructure/IHintsManager.h"

namespace BV::Diorel::Infrastructure {

// The manager's class sits above this library: it is held through the interface it implements.
class HintsSystem final : public Object {
public:
    explicit HintsSystem(std::string lensId) : lensId_(std::move(lensId)) {}

    void setHintsManager(const std::shared_ptr<IHintsManager>& manager) { manager_ = manager; }

    // Each answers whether the call reached a manager, not whether a hint changed.
    // Showing needs a lens id as well.
    bool showHint(const std::string& hintId, float duration);
    bool hideHint(const std::string& hintId);
    bool hideCurrentHint();
    void update(const TrackingData* trackingData);

private:
    std::shared_ptr<IHintsManager> manager_;
    std::string lensId_;
};

}  // namespace BV::Diorel::Infrastructure
