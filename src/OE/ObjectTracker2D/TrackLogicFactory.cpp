#include "src/OE/ObjectTracker2D/TrackLogicFactory.h"

namespace OE::ObjectTracker2D {

// The neural logics register here as they are built.
TrackLogicFactory::TrackLogicFactory() : registry_({}) {}

const TrackLogicFactory& TrackLogicFactory::Instance() {
    static const TrackLogicFactory* const instance = new TrackLogicFactory();
    return *instance;
}

}  // namespace OE::ObjectTracker2D
