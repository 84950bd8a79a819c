#pragma once
// Lays out one texture as an atlas: the front and back faces side by side in a top band,
// the walls of outer contours and of holes in two strips below, each wall's texture running
// along its contour in whole tiles.

#include <vector>

#include "Src/Diorel/Text/Primitives/internal/IExtrudeTextureMapper.h"

namespace BV::Diorel::Primitives {

class PerimeterTextureMapper final : public IExtrudeTextureMapper {
public:
    struct SideRepeat {
        bool isOuter = true;
        double factor = 0.0;
    };

    void prepare(const ExtrudeParameters& parameters, const std::vector<PolygonWithHoles>& shapes) override;
    glm::dvec2 frontRing(const SideVertex& vertex) const override { return ring(vertex, 0.0); }
    glm::dvec2 backRing(const SideVertex& vertex) const override { return ring(vertex, band_); }
    glm::dvec2 frontFace(const glm::dvec2& point) const override;
    glm::dvec2 backFace(const glm::dvec2& point) const override;

    // The factor that makes a tiled wall hold a whole number of tiles, at least one.
    static double tiledFactor(int32_t repeats, double length, double depth, double band);

private:
    glm::dvec2 ring(const SideVertex& vertex, double band) const;
    glm::dvec2 face(const glm::dvec2& point, const glm::dvec2& offset, bool flipH, bool flipV) const;

    ExtrudeParameters parameters_;
    double scale_ = 0.0;
    double band_ = 0.0;
    // One per polygon, in polygon-number order: each shape's boundary, then its holes.
    std::vector<SideRepeat> repeats_;
};

}  // namespace BV::Diorel::Primitives
