/*
 * Groups contours into shapes with holes and moves a contour's seam. Grouping counts, for each
 * contour, how many others contain its first vertex; the parity of that depth decides between
 * shape and hole, and the deepest container owns the hole. Seam placement finds a point on the
 * outline, then rotates the fragment list to it, splitting an edge if needed, and shifts all U
 * values so that the new start is 0.
 */
#include "Src/Diorel/Text/Primitives/ShapeSplitting.h"

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

namespace BV::Diorel::Primitives {

namespace {

using glm::dvec2;

// Crossing rule for the first vertex of `contour` against the edges of `other`.
bool firstVertexInside(const Polygon& contour, const Polygon& other) {
    if (contour.edges.empty() || other.edges.empty())
        return false;
    const dvec2 p = contour.edges.front().firstVertex;
    const auto& edges = other.edges;
    bool inside = false;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        const dvec2 e = edges[(k + edges.size() - 1) % edges.size()].firstVertex;
        const dvec2 f = edges[k].firstVertex;
        // Counts crossings of a ray from p towards +x. A vertex level with p counts as below it,
        // so a ray through a shared vertex is not counted twice, and horizontal edges drop out.
        if ((e.y > p.y) == (f.y > p.y))
            continue;
        const bool eRight = e.x > p.x, fRight = f.x > p.x;
        if (eRight && fRight) {
            inside = !inside;
        } else if (eRight || fRight) {
            const double dy = e.y - f.y;
            // s / dy is how far right of p the edge crosses p's level; comparing signs avoids the
            // division. For p (0, 0), e (2, 1) and f (-1, -1), dy = 2 and s = 1, so the crossing
            // lies at x = 0.5 and counts.
            const double s = (e.x - p.x) * dy + (e.y - p.y) * (f.x - e.x);
            if ((dy > 0.0) != (s <= 0.0))
                inside = !inside;
        }
    }
    return inside;
}

// A depth of -1 is not odd here, because -1 % 2 is -1 in C++. Outermost contours in HolesOnly mode
// depend on this to be neither hole nor shape.
bool isOdd(int depth) { return depth % 2 == 1; }

}  // namespace

std::vector<PolygonWithHoles> splitPolygonIntoOrientedShapes(const std::vector<Polygon>& contours,
                                                             ExtrudeParameters::HoleMode mode) {
    using HoleMode = ExtrudeParameters::HoleMode;
    const std::size_t n = contours.size();
    std::vector<bool> inside(n * n, false);
    std::vector<int> depth(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            if (i != j && firstVertexInside(contours[i], contours[j])) {
                inside[i * n + j] = true;
                ++depth[i];
            }
    // Lowering each depth by one drops the outermost contours and makes their holes the shapes.
    // Three nested contours have depths 0, 1, 2: Full gives the first with the second as its hole,
    // plus the third; HolesOnly gives the second with the third as its hole.
    if (mode == HoleMode::HolesOnly)
        for (int& d : depth)
            --d;

    std::vector<PolygonWithHoles> shapes;
    if (mode == HoleMode::NoHoles) {
        for (std::size_t i = 0; i < n; ++i)
            if (depth[i] == 0)
                shapes.push_back({contours[i], {}});
    } else {
        constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
        // Shapes are all created before holes are assigned, as a hole can precede its container in
        // the input. Indices stay valid when the vector grows, where pointers would not.
        std::vector<std::size_t> shapeOf(n, NONE);
        for (std::size_t i = 0; i < n; ++i)
            if (!isOdd(depth[i]) && depth[i] >= 0) {
                shapeOf[i] = shapes.size();
                shapes.push_back({contours[i], {}});
            }
        for (std::size_t k = 0; k < n; ++k) {
            if (!isOdd(depth[k]))
                continue;
            std::size_t container = NONE;
            for (std::size_t j = 0; j < n; ++j)
                if (inside[k * n + j] && (container == NONE || depth[j] > depth[container]))
                    container = j;
            if (container != NONE && shapeOf[container] != NONE)
                shapes[shapeOf[container]].holes.push_back(contours[k]);
            else
                shapes.push_back({contours[k], {}});
        }
    }
    for (PolygonWithHoles& shape : shapes) {
        if (shape.boundary.orientation != 1)
            reversePolygon(shape.boundary);
        for (Polygon& hole : shape.holes)
            if (hole.orientation == 1)
                reversePolygon(hole);
    }
    return shapes;
}

void splitAndRollPolygon(Polygon& polygon, double angle, double minDistance) {
    auto& edges = polygon.edges;
    const std::size_t m = edges.size();
    if (m == 0)
        return;
    const double cosine = std::cos(angle), sine = std::sin(angle);
    // Coordinates in a frame turned by angle. At angle 0 along is x and across is y, so the seam
    // goes to the highest point at the middle x.
    const auto along = [&](const dvec2& q) { return q.x * cosine + q.y * sine; };
    const auto across = [&](const dvec2& q) { return -q.x * sine + q.y * cosine; };
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& edge : edges) {
        lo = std::min(lo, along(edge.firstVertex));
        hi = std::max(hi, along(edge.firstVertex));
    }
    const double mid = (lo + hi) * 0.5;

    double best = -std::numeric_limits<double>::infinity();
    double fraction = 0.0;
    std::size_t edge = m;
    for (std::size_t i = 1; i <= m; ++i) {
        const dvec2 a = edges[i - 1].firstVertex;
        const dvec2 b = edges[i % m].firstVertex;
        // The half-open test also keeps the division below away from zero: an edge that passes it
        // has different along values at its ends.
        if ((mid >= along(a)) == (mid >= along(b)))
            continue;
        const double v = (mid - along(b)) / (along(a) - along(b));
        const double c = (across(a) - across(b)) * v + across(b);
        if (c > best) {
            best = c;
            fraction = 1.0 - v;
            edge = i - 1;
        }
    }
    if (edge == m)
        return;

    const dvec2 s = edges[edge].firstVertex;
    const dvec2 t = edges[(edge + 1) % m].firstVertex;
    const double length = glm::length(t - s);
    const auto rollTo = [&](std::size_t r) {
        const double base = edges[r].firstVertexU;
        std::vector<Polygon::EdgeFragment> rolled;
        rolled.reserve(m);
        for (std::size_t k = 0; k < m; ++k) {
            Polygon::EdgeFragment fragment = edges[(r + k) % m];
            // Adding 1 before fmod keeps the value from going negative: U 0.125 with base 0.375
            // becomes 0.75, and the base itself becomes 0.
            fragment.firstVertexU = std::fmod(fragment.firstVertexU - base + 1.0, 1.0);
            rolled.push_back(fragment);
        }
        edges = std::move(rolled);
    };
    if (minDistance > fraction * length) {
        rollTo(edge);
    } else if (minDistance > (1.0 - fraction) * length) {
        rollTo((edge + 1) % m);
    } else if (fraction == 0.0) {
        // With minDistance 0, a crossing exactly on the start vertex fails the first test; rolling
        // there avoids an edge of zero length.
        rollTo(edge);
    } else {
        const double uTop = edges[edge].firstVertexU;
        // The last edge ends at the old seam, whose stored U is 0 but which counts as 1 when
        // reached from this side.
        const double uBottom = edge == m - 1 ? 1.0 : edges[edge + 1].firstVertexU;
        const int32_t first = edges[edge].firstNormalIndex;
        const int32_t second = edges[edge].secondNormalIndex;
        int32_t middle = first;
        if (first != second) {
            // Copies, not references, because push_back may move the normals. Appending leaves the
            // existing indices valid.
            const dvec2 na = polygon.normals[static_cast<std::size_t>(first)];
            const dvec2 nb = polygon.normals[static_cast<std::size_t>(second)];
            polygon.normals.push_back(glm::normalize(na + (nb - na) * fraction));
            middle = static_cast<int32_t>(polygon.normals.size() - 1);
        }
        const dvec2 q = s + fraction * (t - s);
        const double uq = fraction * (uBottom - uTop) + uTop;
        std::vector<Polygon::EdgeFragment> split;
        split.reserve(m + 1);
        // The cut edge becomes the first and last fragments, joined at q by the middle normal. For
        // U values 0, 0.25, 0.5, 0.75 cut halfway along the second edge, uq is 0.375 and the new
        // values are 0, 0.125, 0.375, 0.625, 0.875.
        split.push_back({q, 0.0, middle, second});
        for (std::size_t k = 1; k < m; ++k) {
            Polygon::EdgeFragment fragment = edges[(edge + k) % m];
            fragment.firstVertexU = std::fmod(fragment.firstVertexU - uq + 1.0, 1.0);
            split.push_back(fragment);
        }
        split.push_back({s, std::fmod(uTop - uq + 1.0, 1.0), first, middle});
        edges = std::move(split);
    }
}

}  // namespace BV::Diorel::Primitives
