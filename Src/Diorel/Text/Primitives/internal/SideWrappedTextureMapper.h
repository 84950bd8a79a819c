#pragma once
// Projects one picture straight onto the x-y plane: every corner takes the coordinate of
// its own x-y position, so the walls repeat the picture's border through the depth.

#include <vector>

#include "Src/Diorel/Text/Primitives/internal/IExtrudeTextureMapper.h"

namespace BV::Diorel::Primitives {

class SideWrappedTextureMapper final : public IExtrudeTextureMapper {
public:
    void prepare(const ExtrudeParameters& parameters, const std::vector<PolygonWithHoles>& shapes) override;
    glm::dvec2 frontRing(const SideVertex& vertex) const override { return wrapped(vertex.position); }
    glm::dvec2 backRing(const SideVertex& vertex) const override { return wrapped(vertex.position); }
    glm::dvec2 frontFace(const glm::dvec2& point) const override { return wrapped(point); }
    glm::dvec2 backFace(const glm::dvec2& point) const override { return wrapped(point); }

private:
    glm::dvec2 wrapped(const glm::dvec2& point) const;

    glm::dvec2 boundingBoxMax_{0.0, 0.0};
    double aspect_ = 0.0;
};

}  // namespace BV::Diorel::Primitives
