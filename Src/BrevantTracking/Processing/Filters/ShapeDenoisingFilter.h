#pragma once
// Turns the candidate shapes a regressor found for one face on this frame into one
// steadier shape, keeping per-session state from frame to frame (in the context's
// tracking session, keyed by the filter object's identity).

#include <vector>

#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class ShapeDenoisingFilter : public Object {
    BV_OBJECT_HANDLE(ShapeDenoisingFilter, Object)

public:
    // The filtered shape, a new object; an empty list resets the state and gives none.
    // Without a session the filter keeps no state between calls.
    virtual Shape2D estimate(List<Shape2D> shapes, ShapeRegressionContext& context) const;

    static bool hasLandmarkCovariances(Object const& object);
    static std::vector<glm::vec3> const& getLandmarkCovariances(Object const& object);
    static void setLandmarkCovariances(Object& object, std::vector<glm::vec3> const& covariances);
    // One 2D covariance per landmark of the shape that carries it.
    static AttachedProperty const LandmarkCovariancesProperty;

protected:
    ShapeDenoisingFilter() = default;
};

}  // namespace BV
