/*
 * Sets up the camera and the geometry for lenses that cover the whole view. The two functions fit
 * together: the camera's height of 2 spans the rectangle's -1 to 1, so the rectangle fills the
 * view vertically, and with left and right at minus and plus the aspect also horizontally.
 */
#include "Src/Effects/Scene/internal/WriterViews.h"

#include <cstdint>

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Infrastructure {

void makeOrthographicView(Components::Camera& camera, float aspect) {
    camera.setCameraType(Components::CameraType::Orthographic);
    camera.setSize(2.0f);
    camera.setAspect(aspect);
    camera.setNear(0.5f);
    // From z = 10 the near and far planes lie at z = 9.5 and z = -10, so content at z = 0 is well
    // inside.
    camera.setFar(2.0f * WriterViewConstants::CAMERA_DISTANCE);
    camera.getSceneObjectRef()->getTransform()->setLocalPosition(
        glm::vec3(0.0f, 0.0f, WriterViewConstants::CAMERA_DISTANCE));
}

std::shared_ptr<Primitives::Mesh> viewRectangle(float left, float right) {
    auto mesh = Primitives::Mesh::createRectangle(left, -1.0f, right, 1.0f);
    mesh->indexType = Primitives::IndexType::UInt16;
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    // The index buffer holds raw bytes, 12 here for six 16-bit indices, so indexType has to match
    // the element type of the array.
    mesh->indices.assign(reinterpret_cast<const std::uint8_t*>(indices),
                         reinterpret_cast<const std::uint8_t*>(indices) + sizeof indices);
    mesh->topology = Primitives::Topology::Triangles;
    return mesh;
}

}  // namespace BV::Diorel::Infrastructure
