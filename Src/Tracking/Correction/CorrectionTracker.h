#pragma once
// Brings the previous frame's results up to the current frame: turns the
// current frame's marker, scannable-code and face poses by the device's
// rotation between the two frames, and smooths each depth-estimating object's
// centre and depth over time, writing the forecast for the current frame.

#include "Src/Tracking/BaseTracker.h"

#include <glm/ext/quaternion_float.hpp>
#include <glm/mat3x3.hpp>

#include <memory>

namespace BV::Tracking {

namespace CorrectionMath {
// The device rotation from `previous` to `current` (column-major): current × previous⁻¹.
glm::mat3 frameRotation(const glm::mat3& previous, const glm::mat3& current);
// The rotation matrix of an unnormalised quaternion (w² terms kept, not 1 − 2(...)).
glm::mat3 rotationOfQuaternion(const glm::quat& q);
}  // namespace CorrectionMath

class CorrectionTracker : public BaseTracker {
public:
    explicit CorrectionTracker(const TrackingParameters& parameters);
    ~CorrectionTracker() override;

    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override {}
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, const TrackingData* previous,
               TrackingData* current, const TrackingParameters& parameters) override;
    // After the trackers whose results it corrects, when they run in the frame.
    TrackingRequirements getOptionalDependencies() const override;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV::Tracking
