#pragma once
// The tracking paths' scene drawn by the engine's renderer on the OpenGL back
// end: textured quads (a floor and a wall) seen by a pinhole camera of the
// tracker's conventions (x right, y down, z forward), read back as grey frames.
// World units are centimetres.

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace SurfaceRender {

// A textured quad: the world point at texture (0, 0) and the edges to (1, 0)
// and (0, 1); the texture is grey, first row at v = 0.
struct Quad {
    cv::Vec3d origin, edgeU, edgeV;
    cv::Mat texture;
};

class FloorScene {
public:
    // Needs a current-capable headless context (BV_REQUIRE_GL first).
    FloorScene(const std::vector<Quad>& quads, int width, int height);
    ~FloorScene();
    FloorScene(const FloorScene&) = delete;
    FloorScene& operator=(const FloorScene&) = delete;

    // The frame seen by a camera at `position` with world-to-camera rotation
    // `rotation` and intrinsics `K` (principal point at pixel centres), top row
    // first; where no quad is seen the frame is 128.
    cv::Mat render(const cv::Matx33d& rotation, const cv::Vec3d& position, const cv::Matx33d& K);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace SurfaceRender
