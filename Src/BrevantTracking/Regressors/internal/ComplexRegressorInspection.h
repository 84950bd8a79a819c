#pragma once
// What the combining regressor keeps to itself, for tests: the clock its time budget
// reads, its settings and the fading factor of a face square partly off the picture.

#include <cstdint>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ComplexRegressor.h"

namespace BV {

struct ComplexRegressorInspection {
    using Clock = std::int64_t (*)();
    // Steady-clock nanoseconds; tests replace it to drive the time budget.
    static Clock& clock();
    static Detail::ComplexRegressorFields const& settings(ComplexRegressor const& regressor);
    // The visible share of the face square (side s from (tx − s/2, ty − s/2)), mapped to a
    // fading factor in [0, 1].
    static float visibilityFactor(SimilarityTransform2D<float> const& t, int width, int height);
};

}  // namespace BV
