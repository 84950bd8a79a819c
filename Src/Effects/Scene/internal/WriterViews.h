#pragma once
// What the writers of full-view scene lenses share: an orthographic camera of height 2
// looking down -z from 10 units, and view rectangles drawn as two triangles (every back
// end draws lists).

#include <memory>

namespace BV::Diorel::Components {
class Camera;
}
namespace BV::Diorel::Primitives {
class Mesh;
}

namespace BV::Diorel::Infrastructure {

namespace WriterViewConstants {
constexpr float CAMERA_DISTANCE = 10.0f;
}  // namespace WriterViewConstants

// Orthographic, height 2 at `aspect`, at (0, 0, CAMERA_DISTANCE), far plane at twice that.
void makeOrthographicView(Components::Camera& camera, float aspect);

// The rectangle from (left, -1) to (right, 1), indexed as two triangles.
std::shared_ptr<Primitives::Mesh> viewRectangle(float left, float right);

}  // namespace BV::Diorel::Infrastructure
