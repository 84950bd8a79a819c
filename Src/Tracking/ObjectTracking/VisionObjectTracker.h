#pragma once
// The engine's 2D object tracker: the vision package's object-tracking system behind the
// object tracking tracker's system interface, its model folder read through the engine's
// resource files.

#include <memory>

namespace BV::Tracking::ObjectTracking {

struct SystemKey;
class IObjectTrackerSystem;

// Empty when the model is refused; throws when its set-up fails.
std::shared_ptr<IObjectTrackerSystem> createVisionObjectTracker(const SystemKey& key);

// Makes createVisionObjectTracker the creator of object tracking trackers made from now on.
void registerVisionObjectTracker();

}  // namespace BV::Tracking::ObjectTracking
