/*
 * Builds the mesh of a solid from outlines by way of polygons grouped into shapes with holes. Both
 * extrude overloads prepare polygons with edges, normals and lengths, and assemble turns them into
 * index lists. It first gathers contour points and side vertices in one order, then writes
 * positions, texture coordinates and normals in fixed blocks, so that faces find their entries by
 * adding block offsets. Reordering a block means changing the offsets used for walls and caps.
 */
#include "Src/Diorel/Text/Primitives/Extrude.h"

#include <cmath>

#include <glm/geometric.hpp>

#include <ft2build.h>
#include FT_OUTLINE_H

#include "Src/Common/Geometry/EarClipper.h"
#include "Src/Diorel/Text/Primitives/OutlineTracer.h"
#include "Src/Diorel/Text/Primitives/ShapeSplitting.h"
#include "Src/Diorel/Text/Primitives/internal/ExtrudeTextureMapper.h"

namespace BV::Diorel::Primitives {

namespace {

// Where each polygon's pieces went in the lists of one extrusion.
struct PolygonSlots {
    // Points into the shapes passed to assemble, which must not move or change while the slots are
    // in use.
    const Polygon* polygon = nullptr;
    bool hole = false;
    std::vector<int32_t> points;        // contour point of each fragment
    std::vector<int32_t> sideVertices;  // n + 1, the last one closing the ring
    std::vector<int32_t> sideNormals;   // per entry of the polygon's normals
};

OBJMesh assemble(const std::vector<PolygonWithHoles>& shapes, const ExtrudeParameters& parameters) {
    const ExtrudeTextureMapper mapper(parameters, shapes);
    std::vector<glm::dvec2> contourPoints;
    std::vector<SideVertex> sideVertices;
    std::vector<int32_t> shapeStart;
    std::vector<PolygonSlots> slots;

    // Collect.
    int32_t polygonNumber = 0;
    for (const PolygonWithHoles& shape : shapes) {
        shapeStart.push_back(static_cast<int32_t>(contourPoints.size()));
        const auto collect = [&](const Polygon& polygon, bool hole) {
            PolygonSlots slot{&polygon, hole, {}, {}, {}};
            // Numbers run on across shapes, each boundary before its holes, and polygons without
            // edges take a number too.
            const int32_t number = polygonNumber++;
            for (const auto& edge : polygon.edges) {
                slot.points.push_back(static_cast<int32_t>(contourPoints.size()));
                contourPoints.push_back(edge.firstVertex);
                slot.sideVertices.push_back(static_cast<int32_t>(sideVertices.size()));
                // firstVertexU is a fraction of the polygon's length: 0.25 on a length of 40 gives
                // 10.
                sideVertices.push_back({edge.firstVertexU * polygon.length, number, edge.firstVertex});
            }
            if (!polygon.edges.empty()) {
                slot.sideVertices.push_back(static_cast<int32_t>(sideVertices.size()));
                // Repeats the first point with the full length as its coordinate, so the last wall
                // runs up to the end of the texture strip and not back to its start.
                sideVertices.push_back({polygon.length, number, polygon.edges.front().firstVertex});
            }
            slots.push_back(std::move(slot));
        };
        collect(shape.boundary, false);
        for (const Polygon& hole : shape.holes)
            collect(hole, true);
    }

    OBJMesh mesh;
    const auto P = static_cast<int32_t>(contourPoints.size());
    const auto S = static_cast<int32_t>(sideVertices.size());
    mesh.positions.reserve(2 * contourPoints.size());
    // For a single square, P is 4 and S is 5, which makes 18 texture coordinates: front ring from
    // 0, back ring from 5, front cap from 10, back cap from 14.
    mesh.textureCoordinates.reserve(2 * (sideVertices.size() + contourPoints.size()));

    // Positions.
    const double halfDepth = parameters.extrudeDepth * 0.5;
    // The back copy of a point lies P entries after the front one; the wall and cap faces rely on
    // that.
    for (const glm::dvec2& p : contourPoints)
        mesh.positions.emplace_back(p.x, p.y, halfDepth);
    for (const glm::dvec2& p : contourPoints)
        mesh.positions.emplace_back(p.x, p.y, -halfDepth);

    // Texture coordinates: front rings, back rings, front caps, back caps.
    for (const SideVertex& v : sideVertices)
        mesh.textureCoordinates.push_back(mapper.frontRing(v));
    for (const SideVertex& v : sideVertices)
        mesh.textureCoordinates.push_back(mapper.backRing(v));
    for (const glm::dvec2& p : contourPoints)
        mesh.textureCoordinates.push_back(mapper.frontFace(p));
    for (const glm::dvec2& p : contourPoints)
        mesh.textureCoordinates.push_back(mapper.backFace(p));

    // Side normals and tangents, then the front and back ones.
    for (PolygonSlots& slot : slots) {
        const float s = slot.polygon->orientation == 1 ? 1.0f : -1.0f;
        const float w = slot.hole ? 1.0f : -1.0f;
        for (const glm::dvec2& n : slot.polygon->normals) {
            slot.sideNormals.push_back(static_cast<int32_t>(mesh.normals.size()));
            mesh.normals.emplace_back(static_cast<double>(s) * n.x, static_cast<double>(s) * n.y, 0.0);
            const glm::vec2 nf(n);
            // The side normal turned by a quarter in the x-y plane: with s = 1, normal (1, 0)
            // gives tangent (0, -1). A tangent is pushed with every normal, so one index serves
            // both lists.
            mesh.tangents.emplace_back(s * nf.y, s * -nf.x, 0.0f, s * w);
        }
    }
    // Taken before the cap normals are added, so N is the front normal and N + 1 the back one.
    const auto N = static_cast<int32_t>(mesh.normals.size());
    mesh.normals.emplace_back(0.0, 0.0, 1.0);
    mesh.normals.emplace_back(0.0, 0.0, -1.0);
    const bool fh = parameters.flipFrontFaceTextureHorizontally, fv = parameters.flipFrontFaceTextureVertically;
    const bool bh = parameters.flipBackFaceTextureHorizontally, bv = parameters.flipBackFaceTextureVertically;
    // A horizontal flip reverses the tangent. Handedness changes only when exactly one axis is
    // flipped, because two flips amount to a half turn.
    mesh.tangents.emplace_back(fh ? -1.0f : 1.0f, 0.0f, 0.0f, fh != fv ? -1.0f : 1.0f);
    mesh.tangents.emplace_back(bh ? 1.0f : -1.0f, 0.0f, 0.0f, bh != bv ? -1.0f : 1.0f);

    // Side walls.
    for (const PolygonSlots& slot : slots) {
        const auto& edges = slot.polygon->edges;
        const std::size_t n = edges.size();
        // Reverses the winding for a hole of orientation 1 and for a boundary of any other
        // orientation.
        const bool swap = (slot.polygon->orientation == 1) == slot.hole;
        for (std::size_t k = 0; k < n; ++k) {
            // Points wrap around to the first one, but side vertices do not: the last edge uses
            // the extra closing entry at index n.
            const std::size_t k1 = (k + 1) % n;
            const int32_t pk = slot.points[k], pk1 = slot.points[k1];
            const int32_t sk = slot.sideVertices[k], sk1 = slot.sideVertices[k + 1];
            // Neighbouring edges may name the same normal, which shades their corner smoothly. An
            // index outside the polygon's normals throws std::out_of_range.
            const int32_t na = slot.sideNormals.at(static_cast<std::size_t>(edges[k].firstNormalIndex));
            const int32_t nb = slot.sideNormals.at(static_cast<std::size_t>(edges[k].secondNormalIndex));
            OBJMesh::Face first{{{pk, sk, na}, {pk1, sk1, nb}, {P + pk, S + sk, na}}};
            OBJMesh::Face second{{{pk1, sk1, nb}, {P + pk1, S + sk1, nb}, {P + pk, S + sk, na}}};
            for (OBJMesh::Face* face : {&first, &second}) {
                if (swap)
                    std::swap((*face)[1], (*face)[2]);
                mesh.faces.push_back(*face);
            }
        }
    }

    // Caps.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        std::vector<Common::EarClipRing> rings;
        const auto ring = [&](const Polygon& polygon) {
            Common::EarClipRing points;
            points.reserve(polygon.edges.size());
            for (const auto& edge : polygon.edges)
                points.push_back({edge.firstVertex.x, edge.firstVertex.y});
            rings.push_back(std::move(points));
        };
        // Boundary first, then the holes in order, just as the points were collected; only then do
        // the clipper's indices match the contour points from shapeStart on.
        ring(shapes[i].boundary);
        for (const Polygon& hole : shapes[i].holes)
            ring(hole);
        const std::vector<uint32_t> triangles = Common::earClip(rings);
        const int32_t start = shapeStart[i];
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            const int32_t a = start + static_cast<int32_t>(triangles[t]);
            const int32_t b = start + static_cast<int32_t>(triangles[t + 1]);
            const int32_t c = start + static_cast<int32_t>(triangles[t + 2]);
            mesh.faces.push_back({{{a, 2 * S + a, N}, {b, 2 * S + b, N}, {c, 2 * S + c, N}}});
            // The back cap swaps b and c so that it faces the other way. With start 4, P = 8 and
            // triangle 0, 1, 2, the front uses positions 4, 5, 6 and the back 12, 14, 13.
            mesh.faces.push_back(
                {{{P + a, 2 * S + P + a, N + 1}, {P + c, 2 * S + P + c, N + 1}, {P + b, 2 * S + P + b, N + 1}}});
        }
    }
    return mesh;
}

}  // namespace

OBJMesh extrude(const FT_Outline_& outline, const ExtrudeParameters& parameters) {
    const std::vector<Polygon> contours = traceOutline(outline, parameters.curveSegmentPrecision);
    std::vector<PolygonWithHoles> shapes = splitPolygonIntoOrientedShapes(contours, parameters.holeMode);
    // Has to run before assemble, which takes the first edge of a polygon as the start of its side
    // texture.
    for (PolygonWithHoles& shape : shapes) {
        splitAndRollPolygon(shape.boundary, parameters.textureStartAngle, parameters.curveSegmentPrecision);
        for (Polygon& hole : shape.holes)
            splitAndRollPolygon(hole, parameters.textureStartAngle, parameters.curveSegmentPrecision);
    }
    return assemble(shapes, parameters);
}

OBJMesh extrude(const std::vector<std::vector<glm::vec2>>& contours, const ExtrudeParameters& parameters) {
    std::vector<Polygon> polygons;
    for (const std::vector<glm::vec2>& raw : contours) {
        std::vector<glm::vec2> p;
        p.reserve(raw.size());
        // The comparison is exact, so points that differ only slightly stay separate and form a
        // short edge.
        for (const glm::vec2& point : raw)
            if (p.empty() || point != p.back())
                p.push_back(point);
        // The contour closes by itself, so a repeated start point would make an edge of length 0,
        // and the normal below would divide by it. A, B, B, C, A becomes A, B, C.
        while (p.size() > 1 && p.back() == p.front())
            p.pop_back();
        const std::size_t n = p.size();
        if (n < 3)
            continue;
        double total = 0.0;
        for (std::size_t i = 0; i + 1 < n; ++i)
            total += static_cast<double>(glm::length(p[i + 1] - p[i]));
        Polygon polygon;
        polygon.length = total;
        polygon.orientation = 1;
        double run = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const glm::vec2 t = p[(i + 1) % n] - p[i];
            // The edge direction turned by -90 degrees and brought to length 1: (2, 0) gives (0,
            // -1), which points outward on a counter-clockwise contour.
            polygon.normals.emplace_back(glm::vec2(t.y, -t.x) / glm::length(t));
            if (i > 0)
                run += static_cast<double>(glm::length(p[i] - p[i - 1])) / total;
            const auto index = static_cast<int32_t>(i);
            // Both ends of an edge use that edge's own normal, so the walls are shaded flat with
            // hard corners.
            polygon.edges.push_back({glm::dvec2(p[i] * 100.0f), i == 0 ? 0.0 : run, index, index});
        }
        polygons.push_back(std::move(polygon));
    }
    return assemble(splitPolygonIntoOrientedShapes(polygons, parameters.holeMode), parameters);
}

}  // namespace BV::Diorel::Primitives
