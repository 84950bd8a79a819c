#pragma once
// Texture coordinates of an extruded mesh's four kinds of corner: the front and back ring
// of a side wall and the front and back caps. One mapper is prepared per extrusion from
// the parameters and the shapes, before the mesh lists are filled.

#include <cmath>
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

class IExtrudeTextureMapper {
public:
    virtual ~IExtrudeTextureMapper() = default;

    virtual void prepare(const ExtrudeParameters& parameters, const std::vector<PolygonWithHoles>& shapes) = 0;
    // A wall corner at z = +depth/2 and at z = -depth/2.
    virtual glm::dvec2 frontRing(const SideVertex& vertex) const = 0;
    virtual glm::dvec2 backRing(const SideVertex& vertex) const = 0;
    virtual glm::dvec2 frontFace(const glm::dvec2& point) const = 0;
    virtual glm::dvec2 backFace(const glm::dvec2& point) const = 0;

protected:
    // A coordinate that comes out non-finite (zero box, length, repeats or texture size) is 0.
    static glm::dvec2 finite(glm::dvec2 uv) {
        if (!std::isfinite(uv.x))
            uv.x = 0.0;
        if (!std::isfinite(uv.y))
            uv.y = 0.0;
        return uv;
    }
};

}  // namespace BV::Diorel::Primitives
