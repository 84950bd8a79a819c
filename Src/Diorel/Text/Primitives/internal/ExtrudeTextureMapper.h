#pragma once
// The mapper an extrusion's side texture mode chooses, prepared: the side-wrapped one for
// SideWrappedTexture, the perimeter one for every other mode.

#include <memory>
#include <vector>

#include "Src/Diorel/Text/Primitives/internal/IExtrudeTextureMapper.h"

namespace BV::Diorel::Primitives {

class ExtrudeTextureMapper {
public:
    ExtrudeTextureMapper(const ExtrudeParameters& parameters, const std::vector<PolygonWithHoles>& shapes);

    glm::dvec2 frontRing(const SideVertex& vertex) const { return mapper_->frontRing(vertex); }
    glm::dvec2 backRing(const SideVertex& vertex) const { return mapper_->backRing(vertex); }
    glm::dvec2 frontFace(const glm::dvec2& point) const { return mapper_->frontFace(point); }
    glm::dvec2 backFace(const glm::dvec2& point) const { return mapper_->backFace(point); }

private:
    std::unique_ptr<IExtrudeTextureMapper> mapper_;
};

}  // namespace BV::Diorel::Primitives
