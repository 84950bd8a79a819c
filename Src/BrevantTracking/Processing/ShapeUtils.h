#pragma once
// Geometry shared by the regressors, filters and the tracker: initial shapes, robust
// means, spreads, refits, roll, mirroring, raw meshes and duplicated vertices.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Data/List.h"
#include "Src/BrevantTracking/Math/Rectangle.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"

namespace BV::ShapeUtils {

// No landmarks; the transform maps [−1, 1]² onto the rectangle.
Shape2D buildInitialShapeFromFaceRect(Rectangle<double> const& rect);
// The first shape fitted to the per-coordinate medians; the unset shape for an empty list.
Shape2D calculateMeanUsingFitter(List<Shape2D> const& shapes);
// False, the shape unchanged, when there are fewer points than landmarks.
bool fitAndSetProjections(ShapeBase& shape, std::span<Point<float> const> points);
// RMS spread of the landmarks over the shapes over the geometric mean scale.
float dispersion(List<Shape2D> const& shapes);
// transform ← transform·S, the points become local coordinates of S.
void refit2D(Shape2D const& shape, std::span<Point<float>> points, SimilarityTransform2D<float>& transform);
float estimateRollAngle(Shape2D const& shape, Point<float> const* points, std::vector<int> const& indices, float roll,
                        float angle);
// Mirrors about x = axisX, exchanging landmark i with mirror[i]. False, the shape
// unchanged, when the table is shorter than the landmarks or names one out of range.
bool reflect2D(Shape2D& shape, float axisX, std::span<int const> mirror);
RawShape3D computeMesh(Shape3D const& shape);
std::vector<std::pair<int, int>> findDuplicatedVertices(std::span<glm::vec3 const> vertices,
                                                        std::span<Point<float> const> uvs);

}  // namespace BV::ShapeUtils
