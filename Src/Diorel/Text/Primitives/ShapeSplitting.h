#pragma once
// Prepares traced contours for extrusion. splitPolygonIntoOrientedShapes sorts contours
// into filled shapes and their holes by how deeply each one's first vertex is nested, and
// turns boundaries clockwise (orientation 1) and holes counter-clockwise (-1), y up.
// splitAndRollPolygon moves a contour's seam (where U is 0) to the far crossing of the
// middle line across `angle`, onto an end of that edge within `minDistance`, else onto a
// new vertex splitting the edge.

#include <vector>

#include "Src/Diorel/Text/Primitives/ExtrudeParameters.h"
#include "Src/Diorel/Text/Primitives/Polygon.h"

namespace BV::Diorel::Primitives {

// A hole whose container became no shape (contours that overlap) becomes a shape itself.
std::vector<PolygonWithHoles> splitPolygonIntoOrientedShapes(const std::vector<Polygon>& contours,
                                                             ExtrudeParameters::HoleMode mode);

// A polygon without fragments, or one that never crosses the middle line, is left as it is.
void splitAndRollPolygon(Polygon& polygon, double angle, double minDistance);

}  // namespace BV::Diorel::Primitives
