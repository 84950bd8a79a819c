#pragma once
// Face detectors are slow to make (the platform detector loads its model,
// each detector needs a GL context of its own), so they are made in the
// background and handed back through futures. A host may supply its own
// detectors through a factory; without one every detector is the platform's.

#include <future>
#include <memory>
#include <vector>

#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorBase.h"

namespace BV::Tracking::Face {

class FaceFeatureDetectorFactory {
public:
    using DetectionQuality = IFaceFeatureDetector::DetectionQuality;
    using DetectorFuture = std::future<std::shared_ptr<FaceFeatureDetectorBase>>;

    virtual ~FaceFeatureDetectorFactory() = default;
    // A new detector that owns `openGLContext`; null when the host has none of that quality.
    virtual std::unique_ptr<FaceFeatureDetectorBase> makeDetector(
        DetectionQuality quality, OpenGL::Context openGLContext,
        std::shared_ptr<Experiment::ExperimentProvider> experimentProvider) = 0;

    // One future per quality, in their order; returns at once. Call with the
    // engine's context current: every detector's context shares its objects.
    // Without `factory` the one the engine's shared context holds is used, and
    // without that the platform detector. A creation that throws reaches only
    // its own future.
    static std::vector<DetectorFuture> createFaceFeatureDetector(
        const std::vector<DetectionQuality>& qualities, std::shared_ptr<FaceFeatureDetectorFactory> factory,
        std::shared_ptr<Experiment::ExperimentProvider> experimentProvider);
};

}  // namespace BV::Tracking::Face
