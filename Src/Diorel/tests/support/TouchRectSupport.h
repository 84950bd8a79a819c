#pragma once
// Gives a touch component one screen rectangle the way a lens does: an orthographic camera
// two units tall at the origin looking down -z, and a flat box visual in front of it whose
// projection is exactly the rectangle (coordinates that are sums of powers of two stay exact).

#include <cstring>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"

namespace BV::Diorel::Testing {

class TouchRects {
public:
    explicit TouchRects(Scene& scene) : scene_(scene) {}

    // Points the component at the camera and at a visual covering `rect`, then projects it
    // once, as the frame before would have. Answers the visual.
    std::shared_ptr<Components::RenderMeshVisual> place(Components::TouchComponent& touch,
                                                        const Components::TouchComponent::ScreenRect& rect) {
        if (!camera_) {
            camera_ = std::make_shared<Components::Camera>();
            camera_->setCameraType(Components::CameraType::Orthographic);
            camera_->setSize(2.0f);
            camera_->setAspect(1.0f);
            scene_.addSceneObject("touch camera")->addComponent(camera_);
        }
        const glm::vec2 min(2.0f * rect.x - 1.0f, 1.0f - 2.0f * (rect.y + rect.height));
        const glm::vec2 max = min + 2.0f * glm::vec2(rect.width, rect.height);
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
        mesh->layout.calculateVertexSize();
        mesh->resizeVertices(3);
        const float data[3][3] = {{min.x, min.y, 0.0f}, {max.x, max.y, 0.0f}, {min.x, min.y, 0.0f}};
        std::memcpy(mesh->vertices.data(), data, sizeof data);
        mesh->updateAABBox();
        auto placed = scene_.addSceneObject("touch area");
        placed->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, -5.0f));
        auto visual = std::make_shared<Components::RenderMeshVisual>();
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(&scene_, mesh));
        placed->addComponent(visual);
        touch.setCamera(camera_);
        touch.addMeshVisual(visual);
        touch.updateScreenRects();
        return visual;
    }

private:
    std::shared_ptr<NoGpuBackend> backend_ = std::make_shared<NoGpuBackend>();
    Scene& scene_;
    std::shared_ptr<Components::Camera> camera_;
};

}  // namespace BV::Diorel::Testing
