#pragma once
// Rounded rectangles and circles as path commands. With y pointing down the
// flag false draws clockwise and true counter-clockwise; shapes of opposite
// direction in one path cut holes in each other under the non-zero rule.

#include <vector>

#include "quorscan/generator/SVGPathCommand.h"

namespace quorscan::generator::svgShapes {

// M, then C L C L C L C and a closing L; the radius is not clamped. Owned by
// the caller (utils::freePathCommands).
std::vector<SVGPathCommand*>* roundedRectSVGCommands(double x, double y, double width, double height, double radius,
                                                     bool counterClockwise);
// M to the top, two half arcs.
std::vector<SVGPathCommand*>* circleSVGCommands(double cx, double cy, double radius, bool counterClockwise);

}  // namespace quorscan::generator::svgShapes
