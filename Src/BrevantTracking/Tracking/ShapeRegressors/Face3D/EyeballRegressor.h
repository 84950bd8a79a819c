#pragma once
// Places the two eyeballs of a face in 3D and turns them towards the pupils: centres
// from the face's identity weights, the camera ray through each pupil cast onto its
// sphere, the two gaze directions combined by how open and how visible each eye is.
// While an eye closes its last gaze point is held fixed to the head. Input: a 2D shape
// (pupils) then a 3D shape (pose, weights); output: two RawShape3D with "Radius".

#include <array>
#include <cstdint>

#include "Src/BrevantTracking/Math/Operator.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

namespace EyeballVersions {
// Versions below this one keep the older y-down centres.
inline constexpr std::uint64_t FIRST_UNFLIPPED = 2;
inline constexpr std::uint64_t DEFAULT = 1;
}  // namespace EyeballVersions

class EyeballRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(EyeballRegressor, ShapeRegressor)

public:
    EyeballRegressor();
    // A blink threshold of 1 leaves the openness undefined: reported, and process refuses.
    EyeballRegressor(float radius, Math::Operator<float> const& centerOperator, std::span<int const, 2> pupilLandmarks,
                     std::span<int, 2> blinkExpressions, float blinkInterval, float blinkThreshold);

    // Two eyeball shapes; an empty list, after a report, when the list does not start
    // with a 2D and a 3D shape, an index names a missing landmark or expression unit,
    // the operator does not map the identity weights to six values, or the picture has
    // no camera. Without a session no blink state is kept (every frame updates).
    List<ShapeBase> process(ImageDecorator const& image, List<ShapeBase> const& shapes,
                            ShapeRegressionContext& context) const override;
    using ShapeRegressor::process;

    static double getRadius(Object const& object);
    static AttachedProperty const RadiusProperty;

    // varint version, float32 radius, operator record, two pupil and two blink varints,
    // float32 interval (not in version 0), float32 threshold. A version-0 regressor is
    // written as version 1. Refuses an operator without six outputs and a threshold of 1.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
