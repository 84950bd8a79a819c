#pragma once
// The paths' world for the renderer: the floor and the wall as textured quads,
// and a path camera's frame drawn through it.

#include <vector>

#include "orv/SurfaceTracker/tests/FloorRender.h"
#include "orv/SurfaceTracker/tests/gl/FloorScene.h"

namespace FloorWorld {

// The floor and the wall in the world. The floor's texels sit where the exact
// warp puts them: texel u is at x = u / TEXTURE_PX_PER_CM − 300.
inline std::vector<SurfaceRender::Quad> quads() {
    const double side = FloorRender::FLOOR_CM, half = side * 0.5, texel = 0.5 / FloorRender::TEXTURE_PX_PER_CM;
    SurfaceRender::Quad floor{{-half - texel, -half - texel, 0}, {side, 0, 0}, {0, side, 0}, FloorRender::texture()};
    const cv::Matx33d toWorld = FloorRender::wallToWorld();
    SurfaceRender::Quad wall{
        FloorRender::wallOrigin() + toWorld * cv::Vec3d(-half, -half, FloorRender::WALL_DISTANCE_CM),
        toWorld * cv::Vec3d(side, 0, 0), toWorld * cv::Vec3d(0, side, 0), FloorRender::wallTexture()};
    return {floor, wall};
}

inline cv::Mat renderFrame(SurfaceRender::FloorScene& scene, const FloorRender::Camera& c) {
    return scene.render(FloorRender::worldRotation(c), FloorRender::worldPosition(c), FloorRender::intrinsics(c));
}

}  // namespace FloorWorld
