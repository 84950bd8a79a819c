#pragma once
// Everything that steers one extrusion of outlines into a solid mesh: extent, depth, curve
// precision, the texture layout of faces and side walls, and which contours become holes.

#include <cstdint>

#include <glm/vec2.hpp>

namespace BV::Diorel::Primitives {

struct ExtrudeParameters {
    // Full: even nesting depths are shapes, odd ones their holes. HolesOnly: the outermost
    // contours go, their holes become shapes. NoHoles: only the outermost, filled. Any
    // other value acts as Full.
    enum class HoleMode : int32_t { Full = 0, HolesOnly = 1, NoHoles = 2 };
    // SideWrappedTexture projects one picture on the x-y plane; anything else lays the
    // faces and the walls out side by side (the perimeter atlas).
    enum class SideTextureMode : int32_t { PerimeterTexture = 0, SideWrappedTexture = 1 };

    glm::dvec2 boundingBoxMin{0.0, 0.0};
    glm::dvec2 boundingBoxMax{0.0, 0.0};
    double extrudeDepth = 10.0;
    double curveSegmentPrecision = 1.0;
    glm::dvec2 frontFaceTextureOffset{0.0, 0.0};
    glm::dvec2 backFaceTextureOffset{0.0, 0.0};
    double innerSideTextureOffset = 0.0;
    double outerSideTextureOffset = 0.0;
    bool flipFrontFaceTextureHorizontally = false;
    bool flipFrontFaceTextureVertically = false;
    bool flipBackFaceTextureHorizontally = false;
    bool flipBackFaceTextureVertically = false;
    double faceTextureSize = 0.5;
    int32_t outerRepeats = 8;
    int32_t innerRepeats = 4;
    bool tileOuterTexture = true;
    bool tileInnerTexture = true;
    // Radians: the direction from a contour's middle at which its side texture seam goes.
    double textureStartAngle = 0.0;
    glm::dvec2 textureSize{0.0, 0.0};
    HoleMode holeMode = HoleMode::Full;
    SideTextureMode sideTextureMode = SideTextureMode::PerimeterTexture;
};

}  // namespace BV::Diorel::Primitives
