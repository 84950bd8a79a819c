/*
 * Reverses sampled contours in place and exposes them to scripts. Reversal has to change vertices,
 * U values, normal indices, normals and orientation together, because each fragment stores only
 * its start and shares its normals by index.
 */
#include "Src/Diorel/Text/Primitives/Polygon.h"

#include <algorithm>
#include <utility>

#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

std::vector<glm::vec2> Polygon::getNormals() const {
    std::vector<glm::vec2> out;
    out.reserve(normals.size());
    for (const glm::dvec2& n : normals)
        out.emplace_back(n);
    return out;
}

void reversePolygon(Polygon& polygon) {
    // An undetermined orientation (0) stays 0.
    polygon.orientation = polygon.orientation == 1 ? -1 : polygon.orientation == -1 ? 1 : 0;
    auto& edges = polygon.edges;
    const std::size_t n = edges.size();
    if (n > 0) {
        std::reverse(edges.begin(), edges.end());
        // After the reversal the old first vertex sits in the last slot, which the loop
        // overwrites, so it is saved here. Vertices A, B, C with U 0, 0.3, 0.6 end as A, C, B with
        // U 0, 0.4, 0.7.
        const glm::dvec2 start = edges[n - 1].firstVertex;
        // Each fragment takes the start of the one before it (now its end), walking down so
        // that the source is still unchanged.
        for (std::size_t k = n - 1; k >= 1; --k) {
            edges[k].firstVertex = edges[k - 1].firstVertex;
            edges[k].firstVertexU = 1.0 - edges[k - 1].firstVertexU;
            std::swap(edges[k].firstNormalIndex, edges[k].secondNormalIndex);
        }
        edges[0].firstVertex = start;
        edges[0].firstVertexU = 0.0;
        std::swap(edges[0].firstNormalIndex, edges[0].secondNormalIndex);
    }
    // Negated once per stored normal, not per fragment, since several fragments may name the same
    // one.
    for (glm::dvec2& normal : polygon.normals)
        normal = -normal;
}

void bindPolygonScripts(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    // The script names differ by one letter: the plural is the shape with holes, the singular a
    // single contour. Orientation has no script getter.
    binder.beginClass<PolygonWithHoles>("GlyphOutlineShapes", INTERNAL);
    binder.addMethod("getBoundary", &PolygonWithHoles::getBoundary, INTERNAL);
    binder.addMethod("getHoles", &PolygonWithHoles::getHoles, INTERNAL);
    binder.endClass();
    binder.beginClass<Polygon>("GlyphOutlineShape", INTERNAL);
    binder.addMethod("getEdges", &Polygon::getEdges, INTERNAL);
    binder.addMethod("getNormals", &Polygon::getNormals, INTERNAL);
    binder.addMethod("getLength", &Polygon::getLength, INTERNAL);
    binder.endClass();
    binder.beginClass<Polygon::EdgeFragment>("GlyphOutlineEdge", INTERNAL);
    binder.addMethod("getFirstVertex", &Polygon::EdgeFragment::getFirstVertex, INTERNAL);
    binder.addMethod("getFirstVertexU", &Polygon::EdgeFragment::getFirstVertexU, INTERNAL);
    binder.addMethod("getFirstNormalIndex", &Polygon::EdgeFragment::getFirstNormalIndex, INTERNAL);
    binder.addMethod("getSecondNormalIndex", &Polygon::EdgeFragment::getSecondNormalIndex, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
