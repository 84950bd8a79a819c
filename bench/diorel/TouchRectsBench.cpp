// The touch component's screen rectangles for 1,000 box visuals against the raw baseline
// of transforming their eight corners to clip space alone, run alternately in one
// benchmark; see PairedRatio.h.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Components/Interaction/TouchComponent.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/NoGpuBackend.h"

namespace {
using namespace BV::Diorel;

// Builds one scene with a camera, a touch component and a block of small visuals that share a
// mesh, then times the touch component's update of its rectangles. The baseline walks the same
// objects through the same camera and transforms, multiplying out the box corners itself. Nothing
// moves between passes, so both sides meet the same matrices each time.
constexpr int VISUALS = 1000;

std::shared_ptr<Primitives::Mesh> unitBox() {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
    mesh->layout.calculateVertexSize();
    // One flat triangle: its render object, whose box the rectangles take, draws it.
    mesh->resizeVertices(3);
    // The first and third corners coincide, so the triangle has no area, yet its two distinct
    // points span the full box from -0.5 to 0.5.
    const float data[3][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}};
    // Copies 36 bytes, which relies on the layout holding just the position as three packed
    // floats.
    std::memcpy(mesh->vertices.data(), data, sizeof data);
    // Has to follow the copy, because the box is computed from the vertices.
    mesh->updateAABBox();
    return mesh;
}

void BM_TouchScreenRects(benchmark::State& state) {
    // Declared before the scene and so destroyed after it.
    Testing::NoGpuBackend backend;
    LensContextSettings settings;
    settings.lensId = "bench";
    Scene scene(LensContext::create(settings));
    auto camera = std::make_shared<Components::Camera>();
    scene.addSceneObject("camera")->addComponent(camera);
    auto holder = scene.addSceneObject("touched");
    auto touch = std::make_shared<Components::TouchComponent>();
    holder->addComponent(touch);
    touch->setCamera(camera);
    // A single render mesh serves all visuals; only their transforms differ.
    auto mesh = std::make_shared<Primitives::RenderMesh>(&scene, unitBox());
    std::vector<std::shared_ptr<SceneObject>> objects;
    for (int i = 0; i < VISUALS; ++i) {
        auto object = scene.addSceneObject("visual");
        // Fills a 10 x 10 x 10 block in front of the camera, one layer per hundred: i = 234 lands
        // at (-1, -2, -22).
        object->getTransform()->setLocalPosition(
            {static_cast<float>(i % 10) - 5.0f, static_cast<float>(i / 10 % 10) - 5.0f, -20.0f - (i / 100)});
        auto visual = std::make_shared<Components::RenderMeshVisual>();
        visual->setRenderMesh(mesh);
        object->addComponent(visual);
        touch->addMeshVisual(visual);
        objects.push_back(object);
    }
    const glm::vec3 lo(-0.5f), hi(0.5f);
    float sink = 0.0f;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { touch->updateScreenRects(); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                const glm::mat4 viewProjection = camera->getViewProjectionMatrix();
                for (const auto& object : objects) {
                    const glm::mat4 m = viewProjection * object->getTransform()->getMatrix();
                    // The bits of c choose the corner, 4 for x, 2 for y and 1 for z: c = 5 is high
                    // x, low y, high z.
                    for (int c = 0; c < 8; ++c) {
                        glm::vec4 p =
                            m * glm::vec4((c & 4) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 1) ? hi.z : lo.z, 1.0f);
                        // Summing a value from every corner gives the transforms a use, so the
                        // compiler cannot drop the loop.
                        sink += p.x / p.w;
                    }
                }
                benchmark::DoNotOptimize(sink);
            });
        },
        VISUALS);
}
BENCHMARK(BM_TouchScreenRects)->UseManualTime();

}  // namespace
