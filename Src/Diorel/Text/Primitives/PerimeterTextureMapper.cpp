/*
 * Turns outline positions into coordinates of a texture atlas. prepare must run first: it stores
 * the parameters, the face scale, the wall strip height and one stretch factor per contour. The
 * ring and face lookups then only read that state, and set non-finite results to 0.
 */
#include "Src/Diorel/Text/Primitives/internal/PerimeterTextureMapper.h"

#include <algorithm>
#include <cmath>

namespace BV::Diorel::Primitives {

double PerimeterTextureMapper::tiledFactor(int32_t repeats, double length, double depth, double band) {
    // x counts the tiles before stretching, and both candidates bring it to a whole number. The
    // minimum of 1 matters for short contours: x = 0.4 gives 2.5 either way, one tile.
    const double x = repeats * (length / depth * band);
    const double whole = std::max(std::floor(x), 1.0);
    const double up = std::ceil(x) / x;
    const double down = whole / x;
    return x / whole < up ? up : down;
}

void PerimeterTextureMapper::prepare(const ExtrudeParameters& parameters, const std::vector<PolygonWithHoles>& shapes) {
    parameters_ = parameters;
    const double w = parameters.boundingBoxMax.x - parameters.boundingBoxMin.x;
    const double h = parameters.boundingBoxMax.y - parameters.boundingBoxMin.y;
    const double f = parameters.faceTextureSize;
    const double d = parameters.extrudeDepth;
    // A face cell is 0.5 wide and f high, and the tighter side sets the scale. With f = 0.5, a 200
    // by 100 box gets 0.5 / 200 = 0.0025 and fills 0.25 of the height.
    scale_ = 0.5 / f > w / h ? f / h : 0.5 / w;
    band_ = (1.0 - f) * 0.5;
    repeats_.clear();
    const auto add = [&](const Polygon& polygon, bool outer) {
        const int32_t repeats = outer ? parameters.outerRepeats : parameters.innerRepeats;
        const bool tiled = outer ? parameters.tileOuterTexture : parameters.tileInnerTexture;
        // Untiled, the factor cancels depth and band in ring, so u runs from 0 to 1 along the
        // contour.
        const double factor =
            tiled ? tiledFactor(repeats, polygon.length, d, band_) : (1.0 / polygon.length) * d / band_;
        repeats_.push_back({outer, factor});
    };
    // The push order must match the polygon numbers that ring looks up.
    for (const PolygonWithHoles& shape : shapes) {
        add(shape.boundary, true);
        for (const Polygon& hole : shape.holes)
            add(hole, false);
    }
}

glm::dvec2 PerimeterTextureMapper::ring(const SideVertex& vertex, double band) const {
    const SideRepeat& repeat = repeats_.at(static_cast<std::size_t>(vertex.polygon));
    const ExtrudeParameters& p = parameters_;
    const double offset = repeat.isOuter ? p.outerSideTextureOffset : p.innerSideTextureOffset;
    const double tiles =
        repeat.isOuter ? (p.tileOuterTexture ? p.outerRepeats : 1) : (p.tileInnerTexture ? p.innerRepeats : 1);
    const double k = repeat.isOuter ? 0.0 : 1.0;
    const double u = band_ * (vertex.arcLength * repeat.factor / p.extrudeDepth) + offset * tiles;
    // With f = 0.5, outer walls run from v 0.5 to 0.25 and holes from 0.25 to 0.
    return finite({u, 1.0 - (k * band_ + p.faceTextureSize + band)});
}

glm::dvec2 PerimeterTextureMapper::face(const glm::dvec2& point, const glm::dvec2& offset, bool flipH,
                                        bool flipV) const {
    const double f = parameters_.faceTextureSize;
    double u = scale_ * (point.x + offset.x - parameters_.boundingBoxMin.x);
    double t = scale_ * (point.y + offset.y - parameters_.boundingBoxMin.y);
    if (flipH)
        u = 0.5 - u;
    if (flipV)
        t = f - t;
    return {u, (t - f) + 1.0};
}

glm::dvec2 PerimeterTextureMapper::frontFace(const glm::dvec2& point) const {
    const ExtrudeParameters& p = parameters_;
    return finite(
        face(point, p.frontFaceTextureOffset, p.flipFrontFaceTextureHorizontally, p.flipFrontFaceTextureVertically));
}

glm::dvec2 PerimeterTextureMapper::backFace(const glm::dvec2& point) const {
    const ExtrudeParameters& p = parameters_;
    glm::dvec2 uv =
        face(point, p.backFaceTextureOffset, p.flipBackFaceTextureHorizontally, p.flipBackFaceTextureVertically);
    // Mirrors the left cell into the right half: u 0 to 0.5 becomes 1 to 0.5.
    uv.x = 1.0 - uv.x;
    return finite(uv);
}

}  // namespace BV::Diorel::Primitives
