#pragma once
// The engine's segmentation system: the vision package's segmentation system behind the
// segmentation tracker's system interface, loading its model folder through the engine's
// resource files.

#include "Src/Tracking/Segmentation/ISegmentationSystem.h"

namespace BV::Tracking::Segmentation {

std::shared_ptr<ISystem> createVisionSegmentationSystem(const std::string& folder, const std::string& fileName,
                                                        const GlobalParams& params);

// Makes createVisionSegmentationSystem the creator of segmentation trackers made from now on.
void registerVisionSegmentationSystem();

}  // namespace BV::Tracking::Segmentation
