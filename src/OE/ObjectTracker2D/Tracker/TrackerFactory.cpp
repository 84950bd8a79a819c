/*
 * Ties each tracker name to a function that builds a new tracker, all held in one shared registry.
 */
#include "src/OE/ObjectTracker2D/Tracker/TrackerFactory.h"

#include "src/OE/ObjectTracker2D/Tracker/HandTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/PetNeuralHeatmapTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/SkeletonNeuralHeatmapTracker.h"
#include "src/OE/ObjectTracker2D/Tracker/Sticker3DTracker.h"

namespace OE::ObjectTracker2D {

// Each lambda converts to std::shared_ptr<ITracker> so that all entries return the same type.
TrackerFactory::TrackerFactory()
    : registry_({
          {"Sticker3DTracker", [] { return std::shared_ptr<ITracker>(std::make_shared<Sticker3DTracker>()); }},
          {"NeuralTrackerBase", [] { return std::shared_ptr<ITracker>(std::make_shared<NeuralTrackerBase>()); }},
          {"HandHeatmapTracker", [] { return std::shared_ptr<ITracker>(std::make_shared<HandTracker>()); }},
          {"PetHeatmapTracker", [] { return std::shared_ptr<ITracker>(std::make_shared<PetNeuralHeatmapTracker>()); }},
          {"SkeletonHeatmapTracker",
           [] { return std::shared_ptr<ITracker>(std::make_shared<SkeletonNeuralHeatmapTracker>()); }},
      }) {}

const TrackerFactory& TrackerFactory::Instance() {
    // Built once, on first use, and never deleted, so the reference stays valid even while other
    // static objects are destroyed at exit.
    static const TrackerFactory* const instance = new TrackerFactory();
    return *instance;
}

}  // namespace OE::ObjectTracker2D
