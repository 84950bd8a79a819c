/*
 * Builds closed outlines as heap-allocated command lists in absolute coordinates. The rounded
 * rectangle walks its four corners in drawing order, joining each corner's curve to the next with
 * a line; the circle is two arcs. The direction flag only changes the order of corners or the
 * arcs' sweep, not the area covered.
 */
#include "quorscan/generator/SVGShapes.h"

#include <array>

namespace quorscan::generator::svgShapes {

namespace {

// Curve handle factor of the corners (deliberately not 0.5522847).
constexpr double HANDLE = 0.552228;

struct Point {
    double x;
    double y;
};

SVGPathCommand* command(SVGCommandType type, std::vector<double> values) {
    return new SVGPathCommand(type, new std::vector<double>(std::move(values)));
}

}  // namespace

std::vector<SVGPathCommand*>* roundedRectSVGCommands(double x, double y, double width, double height, double radius,
                                                     bool counterClockwise) {
    std::array<Point, 4> corners;
    if (!counterClockwise)
        corners = {{{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}}};
    else
        corners = {{{x, y + height}, {x + width, y + height}, {x + width, y}, {x, y}}};
    // The radius as a fraction of each side, so width and height must not be zero.
    const double rw = radius / width;
    const double rh = radius / height;
    auto* commands = new std::vector<SVGPathCommand*>();
    Point first{};
    for (int i = 0; i < 4; ++i) {
        const Point o = corners[static_cast<std::size_t>(i)];
        const Point q = corners[static_cast<std::size_t>((i + 3) % 4)];
        const Point n = corners[static_cast<std::size_t>((i + 1) % 4)];
        // Both corner orders start with a vertical side leading into corner 0, so even corners are
        // entered vertically and left horizontally, odd ones the other way round.
        const double incoming = i % 2 == 0 ? rh : rw;
        const double outgoing = i % 2 == 0 ? rw : rh;
        // The curve runs from s on the incoming side to e on the outgoing one. For a 100 by 50
        // rectangle at 0,0 with radius 10, clockwise, corner 0 has s = (0, 10), e = (10, 0) and h1
        // = (0, 4.47772).
        const Point s{q.x + (1.0 - incoming) * (o.x - q.x), q.y + (1.0 - incoming) * (o.y - q.y)};
        const Point e{o.x + outgoing * (n.x - o.x), o.y + outgoing * (n.y - o.y)};
        const Point h1{s.x + HANDLE * (o.x - s.x), s.y + HANDLE * (o.y - s.y)};
        const Point h2{e.x + HANDLE * (o.x - e.x), e.y + HANDLE * (o.y - e.y)};
        if (i == 0)
            first = s;
        commands->push_back(command(i == 0 ? MOVE_TO : LINE_TO, {s.x, s.y}));
        commands->push_back(command(CURVE_TO, {h1.x, h1.y, h2.x, h2.y, e.x, e.y}));
    }
    // Draws the last side back to the first curve's start, so no z is needed.
    commands->push_back(command(LINE_TO, {first.x, first.y}));
    return commands;
}

std::vector<SVGPathCommand*>* circleSVGCommands(double cx, double cy, double radius, bool counterClockwise) {
    // With y pointing down, sweep 1 turns clockwise.
    const double sweep = counterClockwise ? 0.0 : 1.0;
    auto* commands = new std::vector<SVGPathCommand*>();
    commands->push_back(command(MOVE_TO, {cx, cy - radius}));
    // SVG drops an arc whose two ends coincide, so a full circle takes two halves: top to bottom,
    // then back.
    commands->push_back(command(ARC_TO, {radius, radius, 0.0, 1.0, sweep, cx, cy + radius}));
    commands->push_back(command(ARC_TO, {radius, radius, 0.0, 1.0, sweep, cx, cy - radius}));
    return commands;
}

}  // namespace quorscan::generator::svgShapes
