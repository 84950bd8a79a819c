// One frame of N draws of one small mesh with one material into a 1280x720
// target: the back end's draw (pass state through the state cache, scene
// uniforms, attributes, draw) against the bare GL calls the same draws make,
// measured in the same run, interleaved. The ratio is the back end's CPU cost
// per draw over the driver's. glFinish closes every frame so that both sides
// pay for their own rasterisation only.

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <array>
#include <chrono>
#include <memory>

namespace {

using namespace BV::Diorel::Rendering;

// Both sides draw at this size: it is the target texture's size and the viewport that backEndFrame
// and bareFrame set.
constexpr std::uint32_t WIDTH = 1280, HEIGHT = 720;

// One source holds both stages, and each section compiles only when its macro is defined. The
// names position, tint and vl_ModelViewProjectionMatrix are looked up again in bareFrame, and tint
// is also set through the pass, so a rename has to be made in all those places.
constexpr const char* PROGRAM =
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

// Holds what both kinds of frame share: one context, one program, one vertex buffer and one target
// texture, so the two sides differ only in the calls they make. The member order matters. The
// context comes first because the later initialisers need it current, and since members are
// destroyed in reverse order it also goes last, after the GL objects. pass.parameters points at a
// member of the same object, so a Scene must stay where it was built.
struct Scene {
    BV::Testing::GLTestContext context;
    std::shared_ptr<OpenGL::GLResolver> resolver = std::make_shared<OpenGL::GLResolver>();
    BV::Diorel::Infrastructure::SharedResources resources{resolver};
    BV::Diorel::Infrastructure::SharedResources::Session session{resources};
    // Read from the current context, so it is only meaningful after the context member above has
    // been constructed.
    BV::GLRenderContext* render = BV::GLRenderContext::getCurrent();
    std::unique_ptr<GLES20ForwardRenderer> renderer = std::make_unique<GLES20ForwardRenderer>();
    std::shared_ptr<DiorelGLShader> shader;
    std::shared_ptr<BV::Graphics::INativeTexture> target;
    RenderObject mesh;
    BV::Diorel::Primitives::Pass::ParameterMap parameters;
    FlatPass pass;
    FlatCameraTmp camera;
    RenderTargetDescriptor descriptor;

    Scene() {
        // Caching is turned on because the back end's draw is to be measured with its state cache
        // at work. The reset that follows makes the first frame start without assumptions about
        // the GL state.
        render->stateCachingEnabled = true;
        render->resetStateCache();
        shader = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(PROGRAM));
        TextureCreationDescriptor d;
        d.width = WIDTH;
        d.height = HEIGHT;
        d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
        d.hints = TextureCreationHints::RenderTarget;
        target.reset(GLTexture::create(d));
        // A small triangle: the draw's CPU cost, not its fill, is measured.
        const std::array<float, 6> vertices = {-0.01f, -0.01f, 0.01f, -0.01f, 0.0f, 0.01f};
        mesh.vertexBuffer = std::make_shared<GLVertexBuffer>();
        // Uploads 24 bytes: three vertices of two floats, 8 bytes each. That 8 is the stride
        // bareFrame gives to glVertexAttribPointer, so a change of the vertex format must be made
        // there too.
        mesh.vertexBuffer->updateData(vertices.data(), 0, sizeof vertices, DrawUsage::StaticDraw);
        mesh.layout = BV::Diorel::Primitives::VertexLayout{BV::Diorel::Primitives::defaultPosition2DAttribute()};
        mesh.submeshes.push_back({0, 3, 0, glm::mat4(1.0f)});
        // The pass keeps only a pointer to the map. The map is declared before the pass, so it
        // outlives it, and it is attached here before setParameter stores the tint.
        pass.parameters = &parameters;
        pass.blendState = {};
        pass.flags = FlatPass::DepthWrite | FlatPass::DepthTest;
        pass.depthFunction = 3;
        // The same red that bareFrame uploads with glUniform4fv, so both sides shade alike.
        pass.setParameter(BV::PooledString("tint"), glm::vec4(1, 0, 0, 1));
        renderer->setCamera(&camera);
        descriptor.colorAttachments[0] = {target, 0};
        descriptor.colorAttachmentCount = 1;
    }

    // Each draw passes the same mesh, pass, shader and matrix, so from the second draw on no pass
    // state differs from the draw before. What grows with the draw count is therefore the back
    // end's repeated work per draw, while the calls around the loop are paid once a frame.
    void backEndFrame(int draws) {
        renderer->beginFrame();
        renderer->prepareChainState();
        renderer->beginRenderTarget(descriptor);
        renderer->setViewport({0, 0, WIDTH, HEIGHT});
        for (int i = 0; i < draws; ++i)
            renderer->render(mesh, pass, *shader, glm::mat4(1.0f));
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer->endFrame();
        glFinish();
    }

    // The GL calls the same frame makes, without the back end around them.
    void bareFrame(int draws) {
        // The program and its locations are looked up once a frame, before the loop, so their cost
        // is spread over all the draws.
        const auto program = shader->getProgram()->getProgram();
        const GLint mvp = shader->getProgram()->uniformLocation("vl_ModelViewProjectionMatrix");
        const GLint tint = shader->getProgram()->uniformLocation("tint");
        const GLint position = shader->getProgram()->attributeLocation("position");
        const auto framebuffer = render->boundFramebuffer;
        (void)framebuffer;
        // The framebuffer object is made and deleted within the frame, so its cost counts in the
        // bare time. Deleting it at the end leaves the attached texture alive, as the scene still
        // owns that.
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        // The cast to a reference throws std::bad_cast if the target is not a GLTexture, so a
        // wrong texture type cannot pass unnoticed.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               dynamic_cast<GLTexture&>(*target).getTextureID(), 0);
        glViewport(0, 0, WIDTH, HEIGHT);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program);
        const glm::mat4 identity(1.0f);
        const glm::vec4 red(1, 0, 0, 1);
        // Uniform values stay with the program, so the tint is set once for the frame. The matrix
        // and the attribute pointer are set again for each draw, as the counterpart of the back
        // end's scene uniforms and attributes.
        glUniform4fv(tint, 1, glm::value_ptr(red));
        // Must be bound before glVertexAttribPointer, which takes its data from the buffer bound
        // at that moment. With a buffer bound, the nullptr there means offset 0 into it.
        glBindBuffer(GL_ARRAY_BUFFER, dynamic_cast<GLBuffer&>(*mesh.vertexBuffer).getName());
        glEnableVertexAttribArray(static_cast<GLuint>(position));
        for (int i = 0; i < draws; ++i) {
            glUniformMatrix4fv(mvp, 1, GL_FALSE, glm::value_ptr(identity));
            glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 8, nullptr);
            // With the identity matrix the triangle spans 0.02 of the 2 units across clip space,
            // about 12.8 by 7.2 pixels, or some 46 pixels of fill.
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glDisableVertexAttribArray(static_cast<GLuint>(position));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glFinish();
        // The calls above changed the program, buffer, viewport and framebuffer behind the state
        // cache. Without the reset, the next backEndFrame could skip a state change it really
        // needs.
        render->resetStateCache();
    }
};

// The steady clock never goes backwards, so a change of the system time cannot make an interval
// negative.
double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void FrameOfDraws(benchmark::State& state) {
    // Asked before the Scene is built, because its constructor uses the GL context without
    // checking it.
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    Scene scene;
    const int draws = static_cast<int>(state.range(0));
    // One untimed frame of each kind first, so that first-use costs stay out of the sums.
    scene.backEndFrame(draws);
    scene.bareFrame(draws);
    double backEnd = 0, bare = 0;
    const BenchSupport::LoadAverages load;
    for (auto _ : state) {
        // The two sides alternate within each iteration, so a slow spell of the machine tends to
        // hit both. The benchmark's own reported time covers the pair; the split is only in the
        // counters.
        auto start = std::chrono::steady_clock::now();
        scene.backEndFrame(draws);
        backEnd += seconds(start);
        start = std::chrono::steady_clock::now();
        scene.bareFrame(draws);
        bare += seconds(start);
    }
    const double frames = static_cast<double>(state.iterations());
    // Seconds over all frames become microseconds per draw: 0.02 s over 10 frames of 100 draws is
    // 0.02 / 10 / 100 * 1e6 = 20.
    state.counters["backend_us_per_draw"] = backEnd / frames / draws * 1e6;
    state.counters["bare_gl_us_per_draw"] = bare / frames / draws * 1e6;
    // Both sums cover the same frames and draws, so they divide directly. The guard avoids a
    // division by zero.
    state.counters["ratio"] = bare > 0 ? backEnd / bare : 0;
    load.record(state);
}
// Two sizes, because the per-draw figures include the fixed cost of a frame: at 1000 draws each
// draw carries a tenth of the share it carries at 100.
BENCHMARK(FrameOfDraws)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
