#pragma once
// The tracker registry: "Sticker3DTracker", "NeuralTrackerBase", "HandHeatmapTracker",
// "PetHeatmapTracker", "SkeletonHeatmapTracker" (exact names).

#include <memory>
#include <string>

#include "src/OE/ObjectTracker2D/Core/ComponentRegistry.h"
#include "src/OE/ObjectTracker2D/Tracker/ITracker.h"

namespace OE::ObjectTracker2D {

class TrackerFactory {
public:
    static const TrackerFactory& Instance();
    // A new tracker, or an empty pointer for an unknown name.
    std::shared_ptr<ITracker> createTracker(const std::string& name) const { return registry_.create(name); }
    const ComponentRegistry<std::shared_ptr<ITracker>>& registry() const { return registry_; }

private:
    TrackerFactory();
    ComponentRegistry<std::shared_ptr<ITracker>> registry_;
};

}  // namespace OE::ObjectTracker2D
