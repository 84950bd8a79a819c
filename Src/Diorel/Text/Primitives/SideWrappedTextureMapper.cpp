/*
 * Scales x-y positions by the box maximum and texture aspect that prepare stores, so prepare must
 * run first.
 */
#include "Src/Diorel/Text/Primitives/internal/SideWrappedTextureMapper.h"

namespace BV::Diorel::Primitives {

void SideWrappedTextureMapper::prepare(const ExtrudeParameters& parameters, const std::vector<PolygonWithHoles>&) {
    boundingBoxMax_ = parameters.boundingBoxMax;
    aspect_ = parameters.textureSize.x / parameters.textureSize.y;
}

glm::dvec2 SideWrappedTextureMapper::wrapped(const glm::dvec2& point) const {
    // For aspect 0.5 and a box maximum y of 100, x = 50 gives u = 1.
    const double u = aspect_ > 1.0 ? point.x / boundingBoxMax_.x : point.x / (aspect_ * boundingBoxMax_.y);
    return finite({u, point.y / boundingBoxMax_.y});
}

}  // namespace BV::Diorel::Primitives
