#pragma once
// How a host configures the engine facade.

#include "Src/Tracking/ResourcesInitMode.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace BV {
namespace Experiment {
class ExperimentProvider;
}
namespace Tracking::Face {
class FaceFeatureDetectorFactory;
}

struct CoreManagerConfig {
    std::uint32_t excludedTrackingRequirements = 0;  // requirement bits the host forbids
    std::optional<std::int32_t> trackingRunMode;     // 0 synchronous, 1 asynchronous; empty: the experiment decides
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider;
    std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> faceFeatureDetectorFactory;
    ResourcesInitMode resourcesInitMode{1};
};

}  // namespace BV
