/*
 * Maps the names of track logics to functions that create them, held in one registry shared by the
 * whole process.
 */
#include "src/OE/ObjectTracker2D/TrackLogicFactory.h"

#include "src/OE/ObjectTracker2D/TrackLogic/ARmotionalTrackLogic.h"
#include "src/OE/ObjectTracker2D/TrackLogic/HandsTrackLogic.h"
#include "src/OE/ObjectTracker2D/TrackLogic/NeuralTrackLogicBase.h"
#include "src/OE/ObjectTracker2D/TrackLogic/SkeletonNeuralTrackLogic.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d.h"

namespace OE::ObjectTracker2D {

// Each entry builds a new logic per call, so no state is shared between results. The keys are
// lookup names and may differ from the class: "NeuralHandsTrackLogic" yields a HandsTrackLogic.
TrackLogicFactory::TrackLogicFactory()
    : registry_({
          {"ARmotionalTrackLogic",
           [] { return std::shared_ptr<ITrackLogic>(std::make_shared<ARmotionalTrackLogic>()); }},
          {"NeuralTrackLogicBase",
           [] { return std::shared_ptr<ITrackLogic>(std::make_shared<NeuralTrackLogicBase>()); }},
          {"SkeletonNeuralTrackLogic",
           [] { return std::shared_ptr<ITrackLogic>(std::make_shared<SkeletonNeuralTrackLogic>()); }},
          {"NeuralHandsTrackLogic", [] { return std::shared_ptr<ITrackLogic>(std::make_shared<HandsTrackLogic>()); }},
          {"NeuralTrackLogic3d", [] { return std::shared_ptr<ITrackLogic>(std::make_shared<TrackLogic3d>()); }},
          {"NeuralHandsTrackLogic3d",
           [] { return std::shared_ptr<ITrackLogic>(std::make_shared<HandsTrackLogic3d>()); }},
      }) {}

// Built on the first call, which C++ makes thread-safe. The instance is never deleted, so it stays
// usable while other static objects are destroyed at exit.
const TrackLogicFactory& TrackLogicFactory::Instance() {
    static const TrackLogicFactory* const instance = new TrackLogicFactory();
    return *instance;
}

}  // namespace OE::ObjectTracker2D
