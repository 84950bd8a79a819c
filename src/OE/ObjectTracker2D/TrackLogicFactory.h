#pragma once
// The track-logic registry: exact, case-sensitive names to new, not yet set-up
// logics. Made once per process, thread-safely, and only read afterwards.

#include <memory>
#include <string>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/Core/ITrackLogic.h"

namespace OE::ObjectTracker2D {

class TrackLogicFactory {
public:
    static const TrackLogicFactory& Instance();

    // An empty pointer for an unknown name; never logs or throws.
    std::shared_ptr<ITrackLogic> createTrackLogic(const std::string& name) const { return registry_.create(name); }
    const ComponentRegistry<std::shared_ptr<ITrackLogic>>& registry() const { return registry_; }

private:
    TrackLogicFactory();

    ComponentRegistry<std::shared_ptr<ITrackLogic>> registry_;
};

}  // namespace OE::ObjectTracker2D
