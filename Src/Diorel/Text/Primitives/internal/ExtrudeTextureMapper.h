#pragma once
// Texture coordinates of an extruded mesh's four kinds of corner: the front and back ring
// of a side wall and the front and back caps. The perimeter mapper lays out one texture as
// an atlas (faces side by side in a top band, outer walls and hole walls in strips below,
// whole tiles along the contour); the side-wrapped mapper projects one picture on the x-y
// plane. A coordinate that comes out non-finite (zero box, length or repeats) is 0.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Text/Primitives/ExtrudeParameters.h"
#include "Src/Diorel/Text/Primitives/Polygon.h"

namespace BV::Diorel::Primitives {

struct SideVertex {
    double arcLength = 0.0;
    int32_t polygon = 0;
    glm::dvec2 position{0.0, 0.0};
};

class ExtrudeTextureMapper {
public:
    // Prepared once per extrusion from the parameters and the shapes.
    ExtrudeTextureMapper(const ExtrudeParameters& parameters, const std::vector<PolygonWithHoles>& shapes);

    glm::dvec2 frontRing(const SideVertex& vertex) const;
    glm::dvec2 backRing(const SideVertex& vertex) const;
    glm::dvec2 frontFace(const glm::dvec2& point) const;
    glm::dvec2 backFace(const glm::dvec2& point) const;

private:
    struct SideRepeat {
        bool isOuter = true;
        double factor = 0.0;
    };

    glm::dvec2 ring(const SideVertex& vertex, double band) const;
    glm::dvec2 face(const glm::dvec2& point, const glm::dvec2& offset, bool flipH, bool flipV) const;
    glm::dvec2 wrapped(const glm::dvec2& point) const;

    const ExtrudeParameters& parameters_;
    bool sideWrapped_ = false;
    double scale_ = 0.0;
    double band_ = 0.0;
    double aspect_ = 0.0;
    std::vector<SideRepeat> repeats_;
};

}  // namespace BV::Diorel::Primitives
