#pragma once
// What the tests that render whole lens scenes share: the orthographic test
// camera, quads laid out in output pixels, and one host frame through the flat
// capture.

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>

namespace BV::Diorel::Testing {

// An orthographic camera 10 units up the z axis looking down it, two units high
// at `aspect`, seeing from 0.5 to `far` and drawing into `output`.
inline std::shared_ptr<Components::Camera> addOrthographicCamera(Scene& scene,
                                                                 const std::shared_ptr<Primitives::Texture>& output,
                                                                 float aspect, float far = 20.0f) {
    auto object = scene.addSceneObject("Camera");
    object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
    auto camera = std::make_shared<Components::Camera>();
    object->addComponent(camera);
    camera->setCameraType(Components::CameraType::Orthographic);
    camera->setSize(2.0f);
    camera->setAspect(aspect);
    camera->setNear(0.5f);
    camera->setFar(far);
    camera->setRenderTarget(output);
    return camera;
}

// Two triangles (a fan) over the rectangle (left, top, right, bottom) given in
// the pixels of a `width` x `height` output, in the world units of the camera
// above.
inline std::shared_ptr<Primitives::Mesh> pixelRectMesh(const glm::vec4& rect, unsigned width, unsigned height) {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    const auto worldX = [&](float px) { return (px / static_cast<float>(width) * 2.0f - 1.0f) * aspect; };
    const auto worldY = [&](float py) { return 1.0f - py / static_cast<float>(height) * 2.0f; };
    return Primitives::Mesh::createRectangle(worldX(rect.x), worldY(rect.w), worldX(rect.z), worldY(rect.y));
}

// The turn the scene host gives the camera and background pictures (top row first) it hands
// a renderer whose rows run from the bottom (texture origin 1): (u, v) to (u, 1 - v).
inline glm::mat3 hostOrientation(const Rendering::IRenderer& renderer) {
    return renderer.getTextureOrigin() == 1 ? glm::mat3(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f)
                                            : glm::mat3(1.0f);
}

// One frame the way the host draws it: the capture begun, the scene rendered at
// `input` size, and the capture ended even when rendering throws.
inline void renderCapturedFrame(Rendering::ForwardRenderer& renderer, Rendering::FlatCapture& capture,
                                const Size<std::uint32_t>& input) {
    renderer.setInputResolution(input);
    capture.beginRender();
    struct End {
        Rendering::FlatCapture& capture;
        ~End() { capture.endRender(); }
    } end{capture};
    renderer.renderScene(capture.getRenderArgs());
}

// The host's warm-up frame: the capture with the switched-off visuals (and a stand-in face
// when none is tracked), drawn by the renderer's warm-up.
inline void warmUpCapturedFrame(Rendering::ForwardRenderer& renderer, Rendering::FlatCapture& capture,
                                const Size<std::uint32_t>& input) {
    renderer.setInputResolution(input);
    capture.beginWarmUpRender();
    struct End {
        Rendering::FlatCapture& capture;
        ~End() { capture.endRender(); }
    } end{capture};
    renderer.warmUpScene(capture.getRenderArgs());
}

}  // namespace BV::Diorel::Testing
