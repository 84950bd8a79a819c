#pragma once
// What the eyeball regressor keeps and shows only in the eyeballs it makes and the
// payload it writes, for tests: the clock its blinks read, its settings, the version
// (set here to build older models) and the radius an eyeball shape carries.

#include <cstdint>

#include "Src/BrevantTracking/Data/Object.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/EyeballRegressor.h"

namespace BV {

struct EyeballInspection {
    using Clock = std::int64_t (*)();
    // Wall-clock microseconds; tests replace it to drive blinks.
    static Clock& clock();
    static std::uint64_t version(EyeballRegressor const& regressor);
    static void setVersion(EyeballRegressor& regressor, std::uint64_t version);
    static float eyeballRadius(EyeballRegressor const& regressor);
    static float blinkInterval(EyeballRegressor const& regressor);
    static float blinkThreshold(EyeballRegressor const& regressor);
    // Gives a shape the "Radius" an eyeball shape carries.
    static void setRadius(Object& object, double radius);
};

}  // namespace BV
