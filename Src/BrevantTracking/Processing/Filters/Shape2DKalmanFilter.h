#pragma once
// One small Kalman filter per landmark (position, velocity, acceleration) in the
// stored shape's normalised frame: the candidates' spread is the measurement noise,
// the prediction enters as two prior samples and as the Kalman prior.

#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"

namespace BV {

class Shape2DKalmanFilter : public ShapeDenoisingFilter {
    BV_OBJECT_HANDLE(Shape2DKalmanFilter, ShapeDenoisingFilter)

public:
    Shape2DKalmanFilter();
    Shape2D estimate(List<Shape2D> shapes, ShapeRegressionContext& context) const override;
};

}  // namespace BV
