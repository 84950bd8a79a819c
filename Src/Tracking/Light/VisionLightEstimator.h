#pragma once
// The engine's light estimator: the vision package's light estimation system
// (background prediction and every post-processing step) behind the light
// tracker's estimator interface.

#include <memory>

#include "Src/Tracking/Light/ILightEstimator.h"

namespace BV::Tracking::Light {

std::unique_ptr<ILightEstimator> createVisionLightEstimator();

// Makes createVisionLightEstimator the estimator of light trackers made from now on.
void registerVisionLightEstimator();

}  // namespace BV::Tracking::Light
