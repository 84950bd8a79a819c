#pragma once
// The engine's object detector: the vision package's hand detection system behind the
// object detector tracker's system interface, its model read through the engine's
// resource files; a network the model folder does not hold is read from the user's
// models folder (<models>/engine/).

#include "Src/Tracking/ObjectDetector/IObjectDetectorSystem.h"

namespace BV::Tracking::ObjectDetectorTracker {

// Empty (after one error line) when the model cannot be registered.
std::shared_ptr<IDetectorSystem> createVisionObjectDetector(int detectorIndex, const std::string& folder,
                                                            bool enableCatalystSgemmTuning);

// Makes createVisionObjectDetector the creator of object detector trackers made from now on.
void registerVisionObjectDetector();

}  // namespace BV::Tracking::ObjectDetectorTracker
