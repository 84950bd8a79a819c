#pragma once
// Landmark networks that answer coordinates rather than heat maps: a face mesh of N
// points as N (x, y, z) triples in input pixels, an eye network as contour points and
// five iris points (centre first). These routines read such outputs, pick the tracked
// landmarks out of the mesh by a table, and ring each iris with the points the tracked
// layout places on it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Math/AffineTransform2D.h"

namespace BV::Detail {

namespace CoordinateLandmarkConstants {
inline constexpr int VALUES_PER_POINT = 3;  // x, y, depth
inline constexpr int IRIS_RING_POINTS = 9;  // the centre, then eight around
inline constexpr int IRIS_NETWORK_IRIS_POINTS = 5;
}  // namespace CoordinateLandmarkConstants

// The first `count` points of a coordinate output, each mapped from input pixels
// (pixel u's centre at u + 0.5) through `patch` (which maps pixel indices). Throws
// std::invalid_argument when the output holds fewer than count triples.
std::vector<Point<float>> decodeCoordinatePoints(std::span<float const> values, int count,
                                                 AffineTransform2D<float> const& patch);
// The same into `points`, whose room is kept.
void decodeCoordinatePoints(std::span<float const> values, int count, AffineTransform2D<float> const& patch,
                            std::vector<Point<float>>& points);

// Which mesh point stands for each tracked landmark. The text holds one "landmark mesh"
// pair of integers a line, '#' starting a comment; landmarks must run 0, 1, 2... in
// order. Throws std::invalid_argument naming the line for anything else, and for a mesh
// index outside [0, meshPoints).
std::vector<std::int32_t> parseMeshLandmarkMap(std::string const& text, int meshPoints);

// The tracked landmarks: the mesh points the map names, in the map's order, with room
// for `spare` more (points the caller appends without another allocation).
std::vector<Point<float>> pickMeshLandmarks(std::span<Point<float> const> mesh, std::span<std::int32_t const> map,
                                            std::size_t spare = 0);
// The same into `picked` (its storage kept).
void pickMeshLandmarks(std::span<Point<float> const> mesh, std::span<std::int32_t const> map,
                       std::vector<Point<float>>& picked, std::size_t spare = 0);

// The tracked ring of one iris: the centre, then eight points of the given radius
// counter-clockwise on the picture (y down) from the picture's +x axis, or from its
// -x axis, clockwise, for the mirrored (picture-right) eye, so the two rings mirror each
// other point for point.
std::array<Point<float>, CoordinateLandmarkConstants::IRIS_RING_POINTS> irisRing(Point<float> centre, float radius,
                                                                                 bool mirrored);

// The iris of an eye network's output: its centre (the first iris point) and the mean
// distance of the other four from it, after the mapping to the picture.
struct IrisCircle {
    Point<float> centre;
    float radius = 0;
};
IrisCircle irisFromEyeNetwork(std::span<float const> values, int contourPoints, AffineTransform2D<float> const& patch);

// The same circle from five iris points given as (x, y) pairs in input pixels, centre
// first (the attention face mesh's iris output). Throws std::invalid_argument when fewer
// than five pairs are given.
IrisCircle irisFromPointPairs(std::span<float const> xy, AffineTransform2D<float> const& patch);

}  // namespace BV::Detail
