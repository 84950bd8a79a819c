#pragma once
// Sampled outlines: a closed contour of edge fragments with arc-length coordinates (U, 0 at
// the seam) and shared unit normals, and a filled shape made of an outer contour and its
// holes. Plain values: copies share nothing.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

struct Polygon {
    // The edge from firstVertex to the next fragment's firstVertex (the last wraps to the
    // first); the normal indices name the normals at its two ends.
    struct EdgeFragment {
        glm::dvec2 firstVertex{0.0, 0.0};
        double firstVertexU = 0.0;
        int32_t firstNormalIndex = 0;
        int32_t secondNormalIndex = 0;

        glm::vec2 getFirstVertex() const { return glm::vec2(firstVertex); }
        float getFirstVertexU() const { return static_cast<float>(firstVertexU); }
        int32_t getFirstNormalIndex() const { return firstNormalIndex; }
        int32_t getSecondNormalIndex() const { return secondNormalIndex; }
        bool operator==(const EdgeFragment&) const = default;
    };

    std::vector<EdgeFragment> edges;
    std::vector<glm::dvec2> normals;
    double length = -1.0;
    // 1 clockwise with y up, -1 counter-clockwise, 0 not determined.
    int32_t orientation = 0;

    std::vector<EdgeFragment> getEdges() const { return edges; }
    std::vector<glm::vec2> getNormals() const;
    float getLength() const { return static_cast<float>(length); }
    bool operator==(const Polygon&) const = default;
};

struct PolygonWithHoles {
    Polygon boundary;
    std::vector<Polygon> holes;

    Polygon getBoundary() const { return boundary; }
    std::vector<Polygon> getHoles() const { return holes; }
    bool operator==(const PolygonWithHoles&) const = default;
};

// Runs the contour the other way from the same first vertex: U becomes 1 - U (the first
// stays 0), each edge keeps its normals, every normal is negated, the orientation flips.
void reversePolygon(Polygon& polygon);

// The classes "GlyphOutlineShapes", "GlyphOutlineShape" and "GlyphOutlineEdge".
void bindPolygonScripts(Scripting::Binder& binder);

}  // namespace BV::Diorel::Primitives
