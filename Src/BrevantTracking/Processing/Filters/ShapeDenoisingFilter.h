#pragma once
// Turns the candidate shapes a regressor found for one face on this frame into one
// steadier shape, keeping per-session state from frame to frame (in the context's
// tracking session, keyed by the filter object's identity).

#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

// Three floats per element, kept as the bytes of a byte list.
template <>
class List<glm::vec3> : public Detail::PlainList<glm::vec3> {
    BV_OBJECT_HANDLE(List, Detail::PlainList<glm::vec3>)

public:
    List();
};

class ShapeDenoisingFilter : public Object {
    BV_OBJECT_HANDLE(ShapeDenoisingFilter, Object)

public:
    // The filtered shape, a new object; an empty list resets the state and gives none.
    // Without a session the filter keeps no state between calls.
    virtual Shape2D estimate(List<Shape2D> shapes, ShapeRegressionContext& context) const = 0;

    static bool hasLandmarkCovariances(Object const& object);
    // The attached list (shared), or the default empty list.
    static List<glm::vec3> const& getLandmarkCovariances(Object const& object);
    static void setLandmarkCovariances(Object& object, List<glm::vec3> const& covariances);
    // One 2D covariance per landmark of the shape that carries it.
    static AttachedProperty const LandmarkCovariancesProperty;

protected:
    ShapeDenoisingFilter() = default;
};

}  // namespace BV
