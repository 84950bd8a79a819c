// One frame of a lens scene with one camera and N mesh visuals (a small
// triangle each, one material) into a 1280x720 render target: the renderer's
// whole frame (capture, derived tables, units, order, draws) against the back
// end's draws of the same meshes alone, measured in the same run, interleaved.
// The ratio is the renderer's CPU cost per visual over the back end's draw;
// allocations are counted per warm frame (the goal is none).

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "bench/renderer/BenchScene.h"
#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {
// Measures what the renderer adds on top of the bare draw calls, in time and in allocations. The
// replaced global operator new feeds one counter, which the benchmark reads before and after each
// whole frame. LensScene offers two ways to draw the same triangles: frame() goes through the
// whole renderer, and backEndFrame() issues the draws directly, reusing the pass that frame()
// prepared. backEndFrame() therefore needs an earlier frame() and an open capture, and RenderScene
// keeps to that order in the warm-up and in the measured loop.
std::atomic<std::uint64_t> allocations{0};
}

// Replaces the global operator for the whole program, so allocations made through it on any thread
// are counted, the libraries' included.
void* operator new(std::size_t size) {
    // Relaxed order is enough, because the counter is only a tally and guards no other data.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// The standard library's temporary buffers come through the nothrow forms.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // Failure is reported as null, as the nothrow form demands, where the form above throws.
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Memory from the operators above comes from malloc, so each form of delete hands it to free,
// which also accepts null.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

using namespace BV::Diorel;

constexpr unsigned WIDTH = 1280, HEIGHT = 720;

struct LensScene : RendererBench::BenchScene {
    std::shared_ptr<Primitives::Material> material;
    std::vector<std::shared_ptr<Components::BaseMeshVisual>> visuals;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
    Rendering::GLES20ForwardRenderer* renderer = nullptr;

    explicit LensScene(int count) {
        // The concrete GLES type is needed because backEndFrame() calls the renderer's own frame
        // and target steps.
        renderer = dynamic_cast<Rendering::GLES20ForwardRenderer*>(resources.getRenderer());
        auto output = makeOutput(WIDTH, HEIGHT);
        auto cameraObject = scene->addSceneObject("Camera");
        cameraObject->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
        auto camera = std::make_shared<Components::Camera>();
        cameraObject->addComponent(camera);
        camera->setRenderTarget(output);
        camera->setClearColorOption(Components::ClearColorOption::CustomColor);
        target->setCamera(camera);

        material = std::make_shared<Primitives::Material>(scene.get());
        auto* pass = material->createPass(
            std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER));
        pass->setDepthTest(false);
        pass->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1, 0, 0, 1));
        // A small triangle: the draw's CPU cost, not its fill, is measured.
        const float corners[9] = {-0.01f, -0.01f, 0, 0.01f, -0.01f, 0, 0, 0.01f, 0};
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
        // 36 bytes: three corners of three 4-byte floats, with the position as the only attribute
        // in the layout.
        mesh->vertices.resize(sizeof corners);
        std::memcpy(mesh->vertices.data(), corners, sizeof corners);
        // Comes after the copy, so that the box is taken from the real corners.
        mesh->updateAABBox();
        // One mesh is shared by all the visuals, which lets backEndFrame() take it from the first
        // visual and draw it count times.
        auto renderMesh = std::make_shared<Primitives::RenderMesh>(scene.get(), mesh);
        for (int i = 0; i < count; ++i) {
            auto object = scene->addSceneObject("Visual");
            // A small step to the side gives each visual its own transform: with 1000 visuals the
            // last one sits at x = 0.999.
            object->getTransform()->setLocalPosition(glm::vec3(0.001f * i, 0.0f, 0.0f));
            auto visual = std::make_shared<Components::BaseMeshVisual>();
            object->addComponent(visual);
            visual->setRenderMesh(renderMesh);
            visual->addMaterial(material);
            visuals.push_back(visual);
        }
        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
    }

    void frame() {
        renderer->setInputResolution({WIDTH, HEIGHT});
        capture->beginRender();
        renderer->renderScene(capture->getRenderArgs());
        capture->endRender();
        glFinish();
    }

    // The same meshes drawn by the back end alone, with the pass and shader the renderer prepared.
    void backEndFrame(int count) {
        // Expects the caller to have called capture->beginRender(), and to call endRender()
        // afterwards. The count must be at least 1, since visuals.front() needs an element.
        renderer->beginRenderWithScene(capture->getRenderArgs());
        renderer->beginFrame();
        renderer->prepareChainState();
        Rendering::RenderTargetDescriptor descriptor;
        descriptor.colorAttachments[0] = {target->getRenderTarget()->getNonMsaaTarget(), 0};
        descriptor.colorAttachmentCount = 1;
        renderer->beginRenderTarget(descriptor);
        renderer->setViewport({0, 0, WIDTH, HEIGHT});
        auto object = visuals.front()->getRenderMesh()->getProvider()->acquire().resource;
        // The scene has one material with one pass, so the pass wanted here is number 0.
        const Rendering::FlatPass& pass = renderer->getFlatContent().getPass(Rendering::FlatPassId(0));
        auto* shader = dynamic_cast<Rendering::DiorelGLShader*>(pass.shaderProvider->acquire({}).resource);
        // If the mesh or the shader could not be had, the condition fails at once and nothing is
        // drawn. Each draw gets the identity matrix, so the visuals' own offsets do not take part.
        for (int i = 0; i < count && object && shader; ++i)
            renderer->render(*object, pass, *shader, glm::mat4(1.0f));
        renderer->endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
        renderer->endFrame();
        renderer->endRenderWithScene(capture->getRenderArgs());
        // Both ways of drawing end with the same wait, so GPU time counts on both sides of the
        // ratio.
        glFinish();
    }
};

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void RenderScene(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    LensScene lens(count);
    // Each round runs both paths, so first-use work and its allocations are over before counting
    // starts.
    for (int warm = 0; warm < 3; ++warm) {
        lens.frame();
        lens.capture->beginRender();
        lens.backEndFrame(count);
        lens.capture->endRender();
    }
    double whole = 0, backEnd = 0;
    std::uint64_t made = 0;
    const BenchSupport::LoadAverages load;
    for (auto _ : state) {
        // The tally is read right around frame(), so the capture and the back end's draws further
        // down do not add to it.
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        auto start = std::chrono::steady_clock::now();
        lens.frame();
        whole += seconds(start);
        made += allocations.load(std::memory_order_relaxed) - before;
        // Opened before the clock restarts and closed after it is read, so the capture's cost
        // counts in the whole frame but not in the back end's share.
        lens.capture->beginRender();
        start = std::chrono::steady_clock::now();
        lens.backEndFrame(count);
        backEnd += seconds(start);
        lens.capture->endRender();
    }
    const double frames = static_cast<double>(state.iterations());
    // Seconds over all iterations become microseconds per visual: 0.2 s in 100 iterations of 100
    // visuals gives 0.2 / 100 / 100 * 1e6 = 20.
    state.counters["renderer_us_per_visual"] = whole / frames / count * 1e6;
    state.counters["backend_us_per_draw"] = backEnd / frames / count * 1e6;
    // Both sums cover the same iterations and the same count, so they divide directly; a zero sum
    // for the back end gives 0 instead of a division by zero.
    state.counters["ratio"] = backEnd > 0 ? whole / backEnd : 0;
    load.record(state);
    state.counters["allocations_per_frame"] = static_cast<double>(made) / frames;
}
// Without manual time, the library's own figure covers the whole loop body, both paths together.
// The separate costs are in the counters.
BENCHMARK(RenderScene)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
