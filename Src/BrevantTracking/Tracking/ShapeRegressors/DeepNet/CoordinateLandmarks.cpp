/*
 * Turns the raw float output of landmark networks into points placed by an affine patch transform,
 * and derives tracked landmarks and iris circles from them. Decoded mesh points can be passed to
 * pickMeshLandmarks along with a table from parseMeshLandmarkMap, while the two iris readers
 * produce the centre and radius that irisRing takes. The functions share no state, so what they
 * need comes in through their arguments. Output or tables that do not fit end in
 * std::invalid_argument.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/CoordinateLandmarks.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace BV::Detail {

using namespace CoordinateLandmarkConstants;

namespace {

// Does no bounds check, so the caller must have checked the size first. Index 2 reads values[6]
// and values[7] and leaves the depth in values[8] alone; an x of 96.5 becomes pixel index 96
// before the patch is applied.
Point<float> pointAt(std::span<float const> values, int index, AffineTransform2D<float> const& patch) {
    const std::size_t at = static_cast<std::size_t>(index) * VALUES_PER_POINT;
    return patch(Point<float>{values[at] - 0.5f, values[at + 1] - 0.5f});
}

}  // namespace

void decodeCoordinatePoints(std::span<float const> values, int count, AffineTransform2D<float> const& patch,
                            std::vector<Point<float>>& points) {
    // Checked before the resize, so a throw leaves `points` as it was. 468 points need 1404
    // values; a longer output is accepted and its tail ignored.
    if (count < 0 || values.size() < static_cast<std::size_t>(count) * VALUES_PER_POINT)
        throw std::invalid_argument("BV::decodeCoordinatePoints: the output holds " + std::to_string(values.size()) +
                                    " values, not " + std::to_string(count) + " points");
    points.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        points[static_cast<std::size_t>(i)] = pointAt(values, i, patch);
}

std::vector<Point<float>> decodeCoordinatePoints(std::span<float const> values, int count,
                                                 AffineTransform2D<float> const& patch) {
    std::vector<Point<float>> points;
    decodeCoordinatePoints(values, count, patch, points);
    return points;
}

std::vector<std::int32_t> parseMeshLandmarkMap(std::string const& text, int meshPoints) {
    std::vector<std::int32_t> map;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        long landmark = 0, mesh = 0;
        std::string rest;
        // A failed first read means either a blank or comment-only line, which is skipped, or text
        // that is no number, which falls through to the throw.
        if (!(fields >> landmark)) {
            // The '\r' lets blank lines of a file with CRLF endings pass.
            if (line.find_first_not_of(" \t\r") == std::string::npos)
                continue;
        } else if ((fields >> mesh) && !(fields >> rest) && landmark == static_cast<long>(map.size()) && mesh >= 0 &&
                   mesh < meshPoints) {
            // Reached only when the landmark equals the map's size, which rules out gaps, repeats
            // and reordering: after "0 10" and "1 33" the map is {10, 33} and the next entry must
            // start with 2. A third field on the line is refused too.
            map.push_back(static_cast<std::int32_t>(mesh));
            continue;
        }
        throw std::invalid_argument("BV::parseMeshLandmarkMap: line " + std::to_string(number) +
                                    " is not \"landmark mesh\" with landmark " + std::to_string(map.size()) +
                                    " and a mesh point below " + std::to_string(meshPoints));
    }
    return map;
}

std::vector<Point<float>> pickMeshLandmarks(std::span<Point<float> const> mesh, std::span<std::int32_t const> map,
                                            std::size_t spare) {
    std::vector<Point<float>> picked;
    pickMeshLandmarks(mesh, map, picked, spare);
    return picked;
}

void pickMeshLandmarks(std::span<Point<float> const> mesh, std::span<std::int32_t const> map,
                       std::vector<Point<float>>& picked, std::size_t spare) {
    // Cleared before `mesh` is read, so `mesh` must not view the storage of `picked`. If an index
    // is then refused, `picked` keeps the points added before it.
    picked.clear();
    picked.reserve(map.size() + spare);
    for (std::int32_t index : map) {
        if (index < 0 || static_cast<std::size_t>(index) >= mesh.size())
            throw std::invalid_argument("BV::pickMeshLandmarks: mesh point " + std::to_string(index) +
                                        " is not in the output");
        picked.push_back(mesh[static_cast<std::size_t>(index)]);
    }
}

std::array<Point<float>, IRIS_RING_POINTS> irisRing(Point<float> centre, float radius, bool mirrored) {
    std::array<Point<float>, IRIS_RING_POINTS> ring{};
    ring[0] = centre;
    for (int j = 1; j < IRIS_RING_POINTS; ++j) {
        // Eight steps of 45 degrees: j = 1 lies at 0 and j = 3 at 90, where the negated sine puts
        // it above the centre because y grows downwards. Mirroring flips x alone, so j = 3 stays
        // on top while j = 1 moves to the left.
        const double angle = 2.0 * M_PI * static_cast<double>(j - 1) / static_cast<double>(IRIS_RING_POINTS - 1);
        const float x = static_cast<float>(std::cos(angle)) * radius;
        const float y = -static_cast<float>(std::sin(angle)) * radius;
        ring[static_cast<std::size_t>(j)] = {centre.x + (mirrored ? -x : x), centre.y + y};
    }
    return ring;
}

IrisCircle irisFromEyeNetwork(std::span<float const> values, int contourPoints, AffineTransform2D<float> const& patch) {
    const std::vector<Point<float>> points =
        decodeCoordinatePoints(values, contourPoints + IRIS_NETWORK_IRIS_POINTS, patch);
    // The iris points follow the contour: with 71 contour points the centre is point 71 and the
    // ring is 72 to 75.
    IrisCircle iris{points[static_cast<std::size_t>(contourPoints)], 0};
    for (int k = 1; k < IRIS_NETWORK_IRIS_POINTS; ++k) {
        const Point<float> p = points[static_cast<std::size_t>(contourPoints + k)];
        // Measured between mapped points, so the radius already carries the patch's scale.
        iris.radius += std::hypot(p.x - iris.centre.x, p.y - iris.centre.y);
    }
    iris.radius /= static_cast<float>(IRIS_NETWORK_IRIS_POINTS - 1);
    return iris;
}

IrisCircle irisFromPointPairs(std::span<float const> xy, AffineTransform2D<float> const& patch) {
    if (xy.size() < 2 * static_cast<std::size_t>(IRIS_NETWORK_IRIS_POINTS))
        throw std::invalid_argument("BV::irisFromPointPairs: " + std::to_string(xy.size()) +
                                    " values for the five iris points");
    // Pairs have a stride of 2, not VALUES_PER_POINT, so pointAt cannot read them; the half-pixel
    // shift is the same.
    auto point = [&](int k) {
        const std::size_t at = 2 * static_cast<std::size_t>(k);
        return patch(Point<float>{xy[at] - 0.5f, xy[at + 1] - 0.5f});
    };
    // The radius is the ring's: the centre itself is not one of the points averaged.
    IrisCircle iris{point(0), 0};
    for (int k = 1; k < IRIS_NETWORK_IRIS_POINTS; ++k) {
        const Point<float> p = point(k);
        iris.radius += std::hypot(p.x - iris.centre.x, p.y - iris.centre.y);
    }
    // Four ring points are averaged: distances 4, 4, 6 and 6 give a radius of 5.
    iris.radius /= static_cast<float>(IRIS_NETWORK_IRIS_POINTS - 1);
    return iris;
}

}  // namespace BV::Detail
