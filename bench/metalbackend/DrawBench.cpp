// The frame of the OpenGL back end's DrawBench (N draws of one small mesh with
// one material into a 1280x720 target) drawn by the Metal back end, the OpenGL
// back end and the bare encoder calls the Metal frame records, measured in the
// same run, interleaved; and the same frame with the mesh moved for every draw
// (new uniform values each draw) by both back ends. Each frame waits for its GPU work, so that every side
// pays for its own rasterisation only. The ratios are CPU time per draw of the
// Metal back end over each baseline.

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
namespace Infra = BV::Diorel::Infrastructure;

// Measures the CPU side of drawing one tiny triangle many times, through two renderers and through
// hand-written encoder calls. GLSide and MetalSide each build their renderer, shader, target and
// mesh once and then draw whole frames on request. The benchmark functions create the OpenGL
// context first, draw untimed warm-up frames, and then time the sides one after another within
// each iteration. The summed times become counters per draw and ratios. MetalSide::bareFrame
// borrows the pipeline and uniform values of its own shader, so it relies on a normal frame having
// been drawn before.
constexpr std::uint32_t WIDTH = 1280, HEIGHT = 720;

// One source holds both stages, and the VERTEX_SHADER and FRAGMENT_SHADER defines select which is
// compiled. The name tint must stay the same as the parameter set in passOf. Depth 0.0 is the
// middle of OpenGL's clip range of -1 to 1.
constexpr const char* OPENGL_PROGRAM =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec2 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 tint;\n"
    "void main() { gl_FragColor = tint; }\n"
    "#endif\n";

// The same drawing as OPENGL_PROGRAM, with the uniforms in two blocks at separate bindings, one
// per stage. Depth is 0.5 here because the clip range runs from 0 to 1, so the triangle again lies
// in the middle; a change to either program needs its match in the other.
constexpr const char* METAL_PROGRAM =
    "#version 450\n"
    "#ifdef VERTEX_SHADER\n"
    "layout(location = 0) in vec2 position;\n"
    "layout(std140, binding = 0) uniform V { mat4 vl_ModelViewProjectionMatrix; };\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 0.5, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "layout(std140, binding = 1) uniform F { vec4 tint; };\n"
    "void main() { fragColor = tint; }\n"
    "#endif\n";

// Three x, y pairs. With an identity matrix the triangle is 0.02 clip units wide and high, about
// 12.8 by 7.2 pixels of the 1280x720 target, which keeps the rasterising work per draw small.
const std::array<float, 6> TRIANGLE = {-0.01f, -0.01f, 0.01f, -0.01f, 0.0f, 0.01f};

// The returned pass keeps a pointer to the caller's map, so the map must outlive the pass and stay
// at the same address. Both sides therefore hold the two as neighbouring members.
FlatPass passOf(BV::Diorel::Primitives::Pass::ParameterMap& parameters) {
    FlatPass pass;
    pass.parameters = &parameters;
    pass.blendState = {};
    pass.flags = FlatPass::DepthWrite | FlatPass::DepthTest | FlatPass::TwoSided;
    pass.depthFunction = 3;
    pass.setParameter(BV::PooledString("tint"), glm::vec4(1, 0, 0, 1));
    return pass;
}

// Where draw `i` of a moving frame puts the mesh.
glm::mat4 placeOf(int i) {
    // Lays the draws out in rows of 100, starting at -0.95 on both axes. Draw 250 is column 50 of
    // row 2: x = 50 * 0.019 - 0.95 = 0 and y = 2 * 0.019 - 0.95 = -0.912. The integer division has
    // to happen before the cast, or y would creep up within a row.
    return glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i % 100) * 0.019f - 0.95f,
                                                     static_cast<float>(i / 100) * 0.019f - 0.95f, 0.0f));
}

// Both sides create their target from this, so they fill the same number of pixels. bareFrame
// names its colour format itself, so choosing a format here means changing its pipeline key as
// well.
TextureCreationDescriptor targetDescriptor() {
    TextureCreationDescriptor d;
    d.width = WIDTH;
    d.height = HEIGHT;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
    d.hints = TextureCreationHints::RenderTarget;
    return d;
}

// Member order matters: resources is built from resolver, and pass takes the address of
// parameters, so each must follow what it uses. Destruction runs in reverse, which releases the
// renderer, shader and target before resources. An object must not be moved, since pass and the
// renderer hold pointers to its members.
struct GLSide {
    std::shared_ptr<OpenGL::GLResolver> resolver = std::make_shared<OpenGL::GLResolver>();
    Infra::SharedResources resources{resolver};
    std::unique_ptr<GLES20ForwardRenderer> renderer;
    std::shared_ptr<DiorelGLShader> shader;
    std::shared_ptr<BV::Graphics::INativeTexture> target;
    RenderObject mesh;
    BV::Diorel::Primitives::Pass::ParameterMap parameters;
    FlatPass pass = passOf(parameters);
    FlatCameraTmp camera;
    RenderTargetDescriptor descriptor;

    // Needs a current OpenGL context, because it takes the render context from getCurrent and
    // creates OpenGL objects. The session is opened before anything is created, as frame does
    // before drawing.
    GLSide() {
        Infra::SharedResources::Session session(resources);
        renderer = std::make_unique<GLES20ForwardRenderer>();
        auto* render = BV::GLRenderContext::getCurrent();
        render->stateCachingEnabled = true;
        render->resetStateCache();
        shader = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(OPENGL_PROGRAM));
        // create returns a raw pointer, and the shared pointer takes ownership of it here.
        target.reset(GLTexture::create(targetDescriptor()));
        mesh.vertexBuffer = std::make_shared<GLVertexBuffer>();
        mesh.vertexBuffer->updateData(TRIANGLE.data(), 0, sizeof TRIANGLE, DrawUsage::StaticDraw);
        mesh.layout = BV::Diorel::Primitives::VertexLayout{BV::Diorel::Primitives::defaultPosition2DAttribute()};
        mesh.submeshes.push_back({0, 3, 0, glm::mat4(1.0f)});
        renderer->setCamera(&camera);
        descriptor.colorAttachments[0] = {target, 0};
        descriptor.colorAttachmentCount = 1;
    }
    // With moving unset every draw gets the identity matrix, so the draws are identical; with it
    // set, draw i goes to placeOf(i).
    void frame(int draws, bool moving = false) {
        Infra::SharedResources::Session session(resources);
        renderer->beginFrame();
        renderer->prepareChainState();
        renderer->beginRenderTarget(descriptor);
        renderer->setViewport({0, 0, WIDTH, HEIGHT});
        for (int i = 0; i < draws; ++i)
            renderer->render(mesh, pass, *shader, moving ? placeOf(i) : glm::mat4(1.0f));
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer->endFrame();
        // Blocks until the GPU has finished, so that leftover work does not run on into the time
        // of the side measured next.
        glFinish();
    }
};

// Mirrors GLSide, with the same rules on member order and on not being moved. The queue and
// bareUniforms serve bareFrame alone; frame goes through the renderer.
struct MetalSide {
    std::shared_ptr<MtlResolver> resolver = std::make_shared<MtlResolver>();
    Infra::SharedResources resources{resolver};
    std::unique_ptr<MtlRenderer> renderer;
    std::shared_ptr<MtlShader> shader;
    std::shared_ptr<BV::Graphics::INativeTexture> target;
    RenderObject mesh;
    BV::Diorel::Primitives::Pass::ParameterMap parameters;
    FlatPass pass = passOf(parameters);
    FlatCameraTmp camera;
    RenderTargetDescriptor descriptor;
    std::shared_ptr<Mtl::CommandQueue> queue;
    // The bare frame's uniform values, one buffer per block, made once.
    std::vector<std::shared_ptr<Mtl::Buffer>> bareUniforms;

    MetalSide() {
        Infra::SharedResources::Session session(resources);
        renderer = std::make_unique<MtlRenderer>();
        shader = std::make_shared<MtlShaderLibrary>(std::make_shared<const std::string>(METAL_PROGRAM))
                     ->createShader(MtlShaderLibrary::DefineSet{});
        target.reset(MtlTexture::create(targetDescriptor()));
        auto vertices = std::make_shared<MtlNativeBuffer>();
        vertices->updateData(TRIANGLE.data(), 0, sizeof TRIANGLE, DrawUsage::StaticDraw);
        mesh.vertexBuffer = vertices;
        mesh.layout = BV::Diorel::Primitives::VertexLayout{BV::Diorel::Primitives::defaultPosition2DAttribute()};
        mesh.submeshes.push_back({0, 3, 0, glm::mat4(1.0f)});
        renderer->setCamera(&camera);
        descriptor.colorAttachments[0] = {target, 0};
        descriptor.colorAttachmentCount = 1;
        queue = Mtl::Device::systemDefault()->newCommandQueue();
    }
    // Draws the same frame as GLSide::frame. The data object lives across the loop, so its model
    // matrix keeps its initial value unless moving is set, and is then replaced before each draw.
    void frame(int draws, bool moving = false) {
        Infra::SharedResources::Session session(resources);
        renderer->beginFrame();
        renderer->beginRenderTarget(descriptor);
        renderer->setViewport({0, 0, WIDTH, HEIGHT});
        MtlRenderer::DataToRender data;
        for (int i = 0; i < draws; ++i) {
            if (moving)
                data.modelMatrix = placeOf(i);
            renderer->render(mesh, pass, *shader, data);
        }
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        // Waits for completed GPU work, the counterpart of glFinish on the other side.
        renderer->endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
    }
    // The encoder calls the same frame records, without the back end around them.
    void bareFrame(int draws) {
        // Finds the pipeline once per frame through the shader, then records bindings and draws
        // directly on an encoder. The lookup is part of the measured time, but its share per draw
        // shrinks as the number of draws grows.
        Infra::SharedResources::Session session(resources);
        PipelineStateKey key;
        key.colorFormats = {Mtl::PixelFormat::RGBA8Unorm};
        key.blendState = pass.blendState;
        auto& item = shader->getPipelineState(&mesh, key);
        // The first call copies the uniform values the pipeline item holds at that moment, and
        // later calls reuse those buffers. A normal frame has to come first so that the values are
        // filled in; the warm-up in FrameOfDraws keeps this order and also keeps the buffer
        // creation out of the timing.
        if (bareUniforms.empty())
            for (auto& uniforms : item->uniformBuffers)
                bareUniforms.push_back(
                    Mtl::Device::systemDefault()->newBuffer(uniforms->values.data(), uniforms->values.size()));
        auto buffer = queue->commandBuffer();
        // This local descriptor hides the member of the same name, which is of the back end's own
        // type.
        Mtl::RenderPassDescriptor descriptor;
        descriptor.colorAttachmentCount = 1;
        // The cast to a reference throws std::bad_cast if the target is not a MtlTexture.
        descriptor.colorAttachments[0].texture = dynamic_cast<MtlTexture&>(*target).getTexture();
        descriptor.colorAttachments[0].loadAction = Mtl::LoadAction::Clear;
        descriptor.colorAttachments[0].storeAction = Mtl::StoreAction::Store;
        auto encoder = buffer->renderCommandEncoder(descriptor);
        encoder->setRenderPipelineState(item->pipelineState);
        const auto& vertices = dynamic_cast<MtlNativeBuffer&>(*mesh.vertexBuffer).getBuffer();
        for (int i = 0; i < draws; ++i) {
            // Bindings are repeated for every draw although they do not change, so the baseline
            // carries a full set of calls per draw: one for the vertices, one per uniform block
            // and the draw itself.
            encoder->setVertexBuffer(vertices, 0, 14);
            for (std::size_t u = 0; u < bareUniforms.size(); ++u) {
                const auto& uniforms = *item->uniformBuffers[u];
                // The matrix is read by the vertex stage only and the tint by the fragment stage
                // only, so the larger of a block's two indices is taken as its slot.
                encoder->setVertexBuffer(
                    bareUniforms[u], 0,
                    static_cast<std::uint32_t>(std::max(uniforms.vertexIndex, uniforms.fragmentIndex)));
            }
            encoder->drawPrimitives(Mtl::PrimitiveType::Triangle, 0, 3, 1);
        }
        // Encoding must end before the buffer is committed, and the final wait makes this side pay
        // for its GPU work as frame does.
        encoder->endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted();
    }
};

// Uses the steady clock, so a change of the system time cannot distort or reverse an interval.
double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void FrameOfDraws(benchmark::State& state) {
    // Checked before any context or renderer is made, so a machine lacking either one reports a
    // skipped benchmark.
    if (!BV::Testing::GLTestContext::available() || !MtlResolver::isAvailable()) {
        state.SkipWithError("no headless OpenGL context or no Vulkan device");
        return;
    }
    // Declared before both sides so that it is destroyed after them, while their OpenGL objects
    // still need a context.
    BV::Testing::GLTestContext context;
    GLSide gl;
    MetalSide metal;
    const int draws = static_cast<int>(state.range(0));
    state.SetLabel(
        "identical draws: the Metal back end (runs of unchanged state merged into one multi-draw), "
        "the bare encoder calls and the OpenGL back end; FrameOfMovingDraws is the per-draw headline");
    // These untimed frames take the first-use costs out of the measurement. The Metal frame must
    // precede the bare one, which copies its uniform values.
    metal.frame(draws);
    metal.bareFrame(draws);
    gl.frame(draws);
    const BenchSupport::LoadAverages load;
    double metalTime = 0, bareTime = 0, glTime = 0;
    // All three sides run within each iteration, so slow changes in machine speed affect them
    // alike. The library's own time therefore covers the three together, and the counters hold the
    // separate figures.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        metal.frame(draws);
        metalTime += seconds(start);
        start = std::chrono::steady_clock::now();
        metal.bareFrame(draws);
        bareTime += seconds(start);
        start = std::chrono::steady_clock::now();
        gl.frame(draws);
        glTime += seconds(start);
    }
    // Turns summed seconds into microseconds per draw: 0.05 s over 10 iterations of 100 draws is
    // 0.05 * 1e6 / 10 / 100 = 50.
    const double perDraw = 1e6 / static_cast<double>(state.iterations()) / draws;
    state.counters["metal_us_per_draw"] = metalTime * perDraw;
    state.counters["bare_encoder_us_per_draw"] = bareTime * perDraw;
    state.counters["gl_backend_us_per_draw"] = glTime * perDraw;
    // A baseline without measured time gives a ratio of 0 instead of a division by zero.
    state.counters["ratio_to_bare"] = bareTime > 0 ? metalTime / bareTime : 0;
    state.counters["ratio_to_gl"] = glTime > 0 ? metalTime / glTime : 0;
    load.record(state);
}
// Two sizes show how far the fixed cost of a frame is spread: at 1,000 draws each one carries a
// tenth of the share it has at 100.
BENCHMARK(FrameOfDraws)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Every draw moves the mesh: each writes new uniform values and binds them at new offsets,
// so no two draws share a multi-draw run.
void FrameOfMovingDraws(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available() || !MtlResolver::isAvailable()) {
        state.SkipWithError("no headless OpenGL context or no Vulkan device");
        return;
    }
    BV::Testing::GLTestContext context;
    GLSide gl;
    MetalSide metal;
    const int draws = static_cast<int>(state.range(0));
    state.SetLabel(
        "headline: every draw moves the mesh (new uniforms, no merging), the Metal back end against "
        "the OpenGL back end");
    // Warms up with moving set, so the first use of the path that is timed below falls outside the
    // measurement.
    metal.frame(draws, true);
    gl.frame(draws, true);
    const BenchSupport::LoadAverages load;
    double metalTime = 0, glTime = 0;
    // There is no bare side here, because bareFrame binds the same uniform buffers for every draw
    // and cannot move the mesh.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        metal.frame(draws, true);
        metalTime += seconds(start);
        start = std::chrono::steady_clock::now();
        gl.frame(draws, true);
        glTime += seconds(start);
    }
    const double perDraw = 1e6 / static_cast<double>(state.iterations()) / draws;
    state.counters["metal_us_per_draw"] = metalTime * perDraw;
    state.counters["gl_backend_us_per_draw"] = glTime * perDraw;
    state.counters["ratio_to_gl"] = glTime > 0 ? metalTime / glTime : 0;
    load.record(state);
}
// In placeOf's grid, 100 draws fill one row and 1,000 fill ten.
BENCHMARK(FrameOfMovingDraws)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
