#pragma once
// What the skull regressor keeps and shows nowhere but in the skull it places, for its tests.

#include <span>

#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/Skull/SkullRegressor.h"

namespace BV {

struct SkullInspection {
    // Whether a model was given, fitting or not.
    static bool isModelInitialized(SkullRegressor const& skull);
    static glm::vec3 gains(SkullRegressor const& skull);
    static int firstVertex(SkullRegressor const& skull);
    static int vertexCount(SkullRegressor const& skull);
    static std::span<SimilarityTransform2D<float> const> uvTransforms(SkullRegressor const& skull);
    // The binding of skull vertex j: range vertices and weights (summing to 1).
    static std::span<int const> bindingVertices(SkullRegressor const& skull, int j);
    static std::span<float const> bindingWeights(SkullRegressor const& skull, int j);
};

}  // namespace BV
