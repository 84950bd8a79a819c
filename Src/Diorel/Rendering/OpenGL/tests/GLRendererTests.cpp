/*
 * Draws small meshes through the forward renderer into an 8 x 8 target and checks the pixels,
 * uniforms, texture units, GL call counts and statistics that result. The RendererTest fixture
 * supplies the renderer, target, shader, quad and pass, which tests change before drawing. A
 * typical test opens the target with beginTarget, renders, probes pixels while the target's
 * framebuffer is still bound, and then ends the render target. Other tests bind a program and read
 * its uniforms without drawing. A few rules that need no GL context are checked as plain
 * arithmetic.
 */
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/GLES20ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FrameStatistics.h"
#include "testing/gl/GLTestContext.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "testing/gl/GLCallCounter.h"
#include "testing/engine/LogCapture.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <tuple>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using BV::PooledString;
using BV::Diorel::Primitives::BlendEquation;
using BV::Diorel::Primitives::BlendFactor;
using BV::Diorel::Primitives::BlendMode;
using BV::Diorel::Primitives::BlendOperation;
using BV::Diorel::Primitives::BlendState;
using Format = BV::Graphics::INativeTexture::Format;
using BV::Testing::GLBackendTest;

// Halves of the target are four pixels wide, so probes at x = 1 and x = 6 fall in different
// halves. The inverse, 1 / 8, is exact in floating point and can be compared for equality.
constexpr std::uint32_t SIZE = 8;

// Positions (x, y) with a colour (r, g, b, a) per vertex; the program may
// also declare attributes the mesh lacks.
constexpr const char* PROGRAM =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec2 position;\n"
    "attribute vec4 color;\n"
    "attribute vec4 extra;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "uniform float extraWeight;\n"
    "varying vec4 v;\n"
    "void main() { v = color + extra * extraWeight; gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 tint;\n"
    "uniform vec4 vl_Time;\n"
    "uniform float useTime;\n"
    "varying vec4 v;\n"
    "void main() { gl_FragColor = mix(v * tint, vec4(vl_Time.x / 4.0, vl_Time.y, vl_Time.z * 0.5 + 0.5, 1.0), useTime); }\n"
    "#endif\n";

// Members are rebuilt for each test, so changes to the pass, its parameters or the camera do not
// carry over to the next one.
class RendererTest : public GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // A skip in the base class leaves this fixture's pointers null. GoogleTest still calls
        // TearDown then, which works because resetting an empty pointer does nothing.
        if (IsSkipped())
            return;
        render->stateCachingEnabled = true;
        // The cache starts empty, so it cannot skip a call on the strength of GL state left from
        // before this test.
        render->resetStateCache();
        renderer = std::make_unique<GLES20ForwardRenderer>();
        target = makeTexture(Format::RGBA8, 1);
        shader = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(PROGRAM));
        // The target is square. Tests expect quad corners at -1 and 1 to span it when the model
        // matrix is the identity, so the camera must keep that mapping.
        camera.config.aspect = 1.0f;
        renderer->setCamera(&camera);
        quad = makeQuad(true);
        pass.flags = FlatPass::TwoSided;
        pass.depthFunction = 3;
        pass.blendState = BlendState{};
        // The pass points to the fixture's map. A copy of the pass therefore shares these
        // parameters until its own pointer is redirected.
        pass.parameters = &parameters;
        // A tint of one leaves the vertex colour unchanged, and useTime at zero makes the fragment
        // stage's mix return that colour rather than the time values.
        pass.setParameter(PooledString("tint"), glm::vec4(1.0f));
        pass.setParameter(PooledString("useTime"), 0.0f);
    }
    // Objects that own GL names are released before the base class tears down, with the renderer
    // going last of them, so that their deletions are issued while the base's set-up still stands.
    void TearDown() override {
        quad = {};
        providers.clear();
        shader.reset();
        target.reset();
        renderer.reset();
        GLBackendTest::TearDown();
    }

    // Creates a single-level render target of the fixture's size, owned by the returned pointer.
    // The sample count is a request: callers that need multisampling check getSamples() on the
    // result.
    std::shared_ptr<BV::Graphics::INativeTexture> makeTexture(Format format, std::uint32_t samples) {
        TextureCreationDescriptor d;
        d.width = d.height = SIZE;
        d.format = format;
        d.samples = samples;
        d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
        d.hints = TextureCreationHints::RenderTarget;
        return std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
    }

    // A full-target quad of one colour, indexed or as two separate triangles.
    RenderObject makeQuad(bool indexed, glm::vec4 color = glm::vec4(0.25f, 0.5f, 1.0f, 0.5f), bool withColor = true) {
        const std::array<glm::vec2, 4> corners = {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1),
                                                  glm::vec2(-1, 1)};
        // The two triangles share the diagonal from the lower-left to the upper-right corner. The
        // plain quad stores these six vertices in full, whereas the indexed one stores four and
        // refers to them.
        const std::array<int, 6> order = {0, 1, 2, 0, 2, 3};
        std::vector<float> vertices;
        // Vertices are interleaved as two position floats and, if wanted, four colour floats,
        // making 24 or 8 bytes. The layout built at the end must list the attributes in this same
        // order.
        const auto push = [&](int corner) {
            vertices.insert(vertices.end(), {corners[corner].x, corners[corner].y});
            if (withColor)
                vertices.insert(vertices.end(), {color.r, color.g, color.b, color.a});
        };
        RenderObject object;
        object.vertexBuffer = std::make_shared<GLVertexBuffer>();
        if (indexed) {
            for (int corner = 0; corner < 4; ++corner)
                push(corner);
            const std::array<std::uint16_t, 6> indices = {0, 1, 2, 0, 2, 3};
            object.indexBuffer = std::make_shared<GLIndexBuffer>();
            object.indexBuffer->updateData(indices.data(), 0, sizeof indices, DrawUsage::StaticDraw);
            // Size in bytes of one 16-bit index.
            object.indexElementSize = 2;
            object.submeshes.assign(1, {0, 6, 0, glm::mat4(1.0f)});
        } else {
            for (int corner : order)
                push(corner);
            // The count is in vertices here and in indices in the indexed branch; both are 6 for
            // two triangles.
            object.submeshes.assign(1, {0, 6, 0, glm::mat4(1.0f)});
        }
        object.vertexBuffer->updateData(vertices.data(), 0, vertices.size() * sizeof(float), DrawUsage::StaticDraw);
        object.layout = BV::Diorel::Primitives::VertexLayout{BV::Diorel::Primitives::defaultPosition2DAttribute()};
        if (withColor)
            object.layout.addAttribute(BV::Diorel::Primitives::defaultColorAttribute());
        return object;
    }

    // Opens a frame and then the target, which is cleared to the background, so what an earlier
    // iteration drew cannot show through. The caller has to end the render target itself.
    void beginTarget(glm::vec4 background) {
        RenderTargetDescriptor descriptor;
        descriptor.colorAttachments[0] = {target, 0};
        descriptor.colorAttachmentCount = 1;
        descriptor.clearColors[0] = background;
        renderer->beginFrame();
        renderer->prepareChainState();
        renderer->beginRenderTarget(descriptor);
        renderer->setViewport({0, 0, SIZE, SIZE});
    }

    // The target's pixel at (x, y), as floats.
    glm::vec4 probe(int x, int y) {
        std::array<std::uint8_t, 4> rgba{};
        // Reads from the framebuffer bound at the time, with y counted from the bottom. It must
        // therefore run before endRenderTarget.
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return glm::vec4(rgba[0], rgba[1], rgba[2], rgba[3]) / 255.0f;
    }

    std::unique_ptr<GLES20ForwardRenderer> renderer;
    std::shared_ptr<BV::Graphics::INativeTexture> target;
    std::shared_ptr<DiorelGLShader> shader;
    // A pass's texture slot over a texture, through a provider the fixture keeps.
    FlatTexParam slot(const char* name, std::shared_ptr<BV::Graphics::INativeTexture> texture) {
        // Without a texture the provider is left unset, which is how tests describe a slot whose
        // texture is missing.
        FlatTexParam entry;
        entry.name = PooledString(name);
        if (texture) {
            auto provider = std::make_shared<BV::Diorel::Resources::ProxyTextureProvider>();
            provider->update(std::move(texture));
            // The raw pointer is taken before the shared one is moved into the fixture's list. The
            // slot does not own its provider; the list keeps it alive until TearDown.
            entry.provider = provider.get();
            providers.push_back(std::move(provider));
        }
        return entry;
    }

    FlatCameraTmp camera;
    // The fixture's pass points here, so the map has to stay in place for as long as the pass is
    // used.
    BV::Diorel::Primitives::Pass::ParameterMap parameters;
    // Owners of the providers that texture slots refer to by raw pointer.
    std::vector<std::shared_ptr<BV::Diorel::Resources::ProxyTextureProvider>> providers;
    RenderObject quad;
    FlatPass pass;
};

void expectNear(const glm::vec4& actual, const glm::vec4& expected, const std::string& what) {
    // The tolerance allows two steps of an 8-bit channel but not three. Rounding alone needs some
    // room: 0.25 is stored as 64 / 255, about 0.251.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], 2.5f / 255.0f) << what << " channel " << c;
}

// What blending computes, written from the factor and operation meanings.
float factor(BlendFactor f, const glm::vec4& s, const glm::vec4& d, const glm::vec4& k, int c) {
    // s is the source, d the destination, k the constant colour and c the channel, with 3 for
    // alpha. Colour factors take their own channel, while alpha factors use the same alpha for
    // each channel.
    switch (f) {
        case BlendFactor::Zero: return 0;
        case BlendFactor::One: return 1;
        case BlendFactor::SourceColor: return s[c];
        case BlendFactor::OneMinusSourceColor: return 1 - s[c];
        case BlendFactor::DestinationColor: return d[c];
        case BlendFactor::OneMinusDestinationColor: return 1 - d[c];
        case BlendFactor::SourceAlpha: return s.a;
        case BlendFactor::OneMinusSourceAlpha: return 1 - s.a;
        case BlendFactor::DestinationAlpha: return d.a;
        case BlendFactor::OneMinusDestinationAlpha: return 1 - d.a;
        case BlendFactor::ConstantColor: return k[c];
        case BlendFactor::OneMinusConstantColor: return 1 - k[c];
        case BlendFactor::ConstantAlpha: return k.a;
        case BlendFactor::OneMinusConstantAlpha: return 1 - k.a;
        // The alpha channel's factor is 1. The colour channels take the smaller of source alpha
        // and the room left in destination alpha, so over an opaque background the factor is 0.
        case BlendFactor::SourceAlphaSaturated: return c == 3 ? 1 : std::min(s.a, 1 - d.a);
    }
    return 0;
}

// Serves as the reference for the GPU's result. It evaluates equation 0 on its own, and a disabled
// equation returns the source unchanged.
glm::vec4 blendOnCpu(const BlendState& state, const glm::vec4& s, const glm::vec4& d) {
    const BlendEquation& e = state.blendEquations[0];
    if (!e.enabled)
        return s;
    glm::vec4 out;
    for (int c = 0; c < 4; ++c) {
        // Alpha has factors and an operation of its own, so a state may treat it differently from
        // the colour channels.
        const bool alpha = c == 3;
        const float fs = factor(alpha ? e.sourceAlphaFactor : e.sourceRgbFactor, s, d, state.constantColor, c);
        const float fd =
            factor(alpha ? e.destinationAlphaFactor : e.destinationRgbFactor, s, d, state.constantColor, c);
        const BlendOperation op = alpha ? e.alphaOperation : e.rgbOperation;
        float v = 0;
        switch (op) {
            case BlendOperation::Add: v = s[c] * fs + d[c] * fd; break;
            case BlendOperation::Subtract: v = s[c] * fs - d[c] * fd; break;
            // With d = 0.5, fd = 0.75, s = 0.25 and fs = 0.5 this gives 0.375 - 0.125 = 0.25.
            case BlendOperation::ReverseSubtract: v = d[c] * fd - s[c] * fs; break;
            // Min and Max compare the raw colours; as in GL, the factors play no part.
            case BlendOperation::Min: v = std::min(s[c], d[c]); break;
            case BlendOperation::Max: v = std::max(s[c], d[c]); break;
        }
        // The 8-bit target can only hold values from 0 to 1, so a negative difference from a
        // subtraction is stored as 0.
        out[c] = std::clamp(v, 0.0f, 1.0f);
    }
    return out;
}

TEST_F(RendererTest, BlendStatesCombineWithTheBackgroundAsTheirEquationsSay) {
    const glm::vec4 background(0.5f, 0.25f, 0.0f, 1.0f);
    // Must equal makeQuad's default colour, because the quad is drawn with a tint of one.
    const glm::vec4 source(0.25f, 0.5f, 1.0f, 0.5f);
    std::vector<std::pair<std::string, BlendState>> states;
    for (BlendMode mode : {BlendMode::Normal, BlendMode::MultiplyLegacy, BlendMode::AddLegacy, BlendMode::Screen,
                           BlendMode::PremultipliedAlpha, BlendMode::Disabled, BlendMode::Add, BlendMode::Multiply,
                           BlendMode::Min, BlendMode::Max, BlendMode::ColoredGlass})
        states.emplace_back("mode " + std::to_string(static_cast<int>(mode)),
                            BlendState::getPredefinedBlendState(mode));
    // Adds constant-colour factors and a reversed subtraction, combined with a second operation so
    // that colour and alpha do not share one.
    BlendState constant;
    constant.constantColor = glm::vec4(0.5f, 0.0f, 1.0f, 0.25f);
    constant.blendEquations[0] = {true,
                                  BlendFactor::ConstantColor,
                                  BlendFactor::OneMinusConstantAlpha,
                                  BlendFactor::One,
                                  BlendFactor::Zero,
                                  BlendOperation::ReverseSubtract,
                                  BlendOperation::Add};
    states.emplace_back("constant colour, reverse subtract", constant);
    for (const auto& [what, state] : states) {
        // The target is cleared again for each state, so a result never depends on the state tried
        // before it.
        beginTarget(background);
        pass.blendState = state;
        renderer->render(quad, pass, *shader, glm::mat4(1.0f));
        expectNear(probe(3, 3), blendOnCpu(state, source, background), what);
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer->endFrame();
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The core raises its swap flag while a unit draws into surfaces a resolve has just swapped.
class SwappingRenderer : public GLES20ForwardRenderer {
public:
    // Lets a test set the protected chain flag directly, without running a resolve that swaps
    // surfaces.
    void setSwappedByResolve(bool swapped) { chainState.swappedByResolve = swapped; }
};

TEST_F(RendererTest, DrawsIntoSurfacesSwappedByAResolveWriteEveryChannelUnblended) {
    auto swapping = std::make_unique<SwappingRenderer>();
    // The typed reference is taken before the fixture's base-class pointer takes ownership. It
    // stays valid because the object itself does not move.
    SwappingRenderer& core = *swapping;
    renderer = std::move(swapping);
    // This renderer replaces the one made in SetUp, so it has to be given the camera again.
    renderer->setCamera(&camera);
    const glm::vec4 background(0.5f, 0.25f, 0.0f, 1.0f);
    const glm::vec4 source(0.25f, 0.5f, 1.0f, 0.5f);
    pass.blendState = BlendState::getPredefinedBlendState(BlendMode::Normal);
    pass.colorMask = 0b0111;  // alpha not written
    // The swapped case runs first. The ordinary draw after it then also shows that blending and
    // the colour mask come back once the flag is down.
    for (const bool swapped : {true, false}) {
        beginTarget(background);
        core.setSwappedByResolve(swapped);
        renderer->render(quad, pass, *shader, glm::mat4(1.0f));
        // The flag is raised for the draw alone, so ending the target happens in the normal state.
        core.setSwappedByResolve(false);
        // A swapped draw writes the source as it is, alpha 0.5 included, in spite of the blend
        // state and mask. An ordinary draw blends the colours and keeps the background's alpha of
        // 1, which the mask protects.
        glm::vec4 expected = source;
        if (!swapped) {
            expected = blendOnCpu(pass.blendState, source, background);
            expected.a = background.a;
        }
        expectNear(probe(3, 3), expected, swapped ? "swapped" : "not swapped");
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer->endFrame();
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, IndexedAndPlainMeshesDrawAndAMissingAttributeReadsAConstant) {
    const RenderObject plain = makeQuad(false, glm::vec4(0, 1, 0, 1));
    // With no colour data the colour argument has no effect. The program still declares the
    // attribute, so the draw has to give it a value.
    const RenderObject bare = makeQuad(true, {}, false);  // no colour attribute at all
    // "extra" is never in the mesh: it reads (0, 0, 0, 1), not bytes of the bound buffer.
    pass.setParameter(PooledString("extraWeight"), 0.5f);
    for (const RenderObject* object : std::array<const RenderObject*, 3>{&quad, &plain, &bare}) {
        beginTarget(glm::vec4(0, 0, 0, 0));
        // Counting starts after the target is open, so the figure covers the draw alone.
        BV::Testing::GLCallCounter counter;
        renderer->render(*object, pass, *shader, glm::mat4(1.0f));
        EXPECT_EQ(counter.counts().draws(), 1u);
        EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
        // The missing attribute contributes 0.5 * (0, 0, 0, 1). The indexed quad's alpha therefore
        // rises from 0.5 to 1.0, and the other two are clamped at 1 when written.
        const glm::vec4 pixel = probe(4, 4);
        if (object == &bare)
            expectNear(pixel, glm::vec4(0, 0, 0, 1), "missing colour and extra");
        else if (object == &plain)
            expectNear(pixel, glm::vec4(0, 1, 0, 1), "plain");
        else
            expectNear(pixel, glm::vec4(0.25f, 0.5f, 1.0f, 1.0f), "indexed");
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer->endFrame();
    }
}

TEST_F(RendererTest, SubmeshesOutsideTheirBuffersAreRefused) {
    RenderObject broken = makeQuad(true);
    // The index buffer holds six indices, so 600 reaches far beyond it.
    broken.submeshes[0].count = 600;
    beginTarget(glm::vec4(0));
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->render(broken, pass, *shader, glm::mat4(1.0f))),
              "Submesh lies outside its index buffer");
    // A refused draw must not leave its shader bound. The renderer stays usable, as the second
    // refusal within the same target shows.
    EXPECT_FALSE(renderer->isShaderBound());
    RenderObject plain = makeQuad(false);
    // Start 4 with a count of 6 would end at vertex 10, but the buffer has 6. The count alone
    // would fit; only the sum shows the overrun.
    plain.submeshes[0].start = 4;
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->render(plain, pass, *shader, glm::mat4(1.0f))),
              "Submesh lies outside its vertex buffer");
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, MismatchedParametersAreRefusedWithoutAGLError) {
    beginTarget(glm::vec4(0));
    // This valid draw gives the program a tint of one. The refused values below must leave that
    // uniform as it is.
    renderer->render(quad, pass, *shader, glm::mat4(1.0f));
    // The program declares a vec4: a float and a texture value are both refused.
    using BV::Diorel::Primitives::Parameter;
    for (const auto& wrongTint :
         {std::make_shared<Parameter>(PooledString("tint"), 0.5f),
          std::make_shared<Parameter>(PooledString("tint"), BV::Diorel::Primitives::TextureRef())}) {
        // Replacing the entry in a copy of the map leaves the fixture's own tint in place. The
        // copied pass is then pointed at this map.
        auto wrongParameters = parameters;
        wrongParameters[PooledString("tint")] = wrongTint;
        FlatPass wrong = pass;
        wrong.parameters = &wrongParameters;
        BV::Testing::LogCapture log;
        renderer->render(quad, wrong, *shader, glm::mat4(1.0f));
        // The capture is made anew for each wrong value, so exactly one message per draw is
        // expected.
        EXPECT_EQ(log.count("[diorel] uniform and parameter type mismatch for uniform: tint"), 1u);
        EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
        // The draw still takes place, with the tint sent earlier. Had zeros or the float been
        // written instead, the quad's colour would have changed.
        expectNear(probe(2, 2), glm::vec4(0.25f, 0.5f, 1.0f, 0.5f), "tint kept");
    }
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}

TEST_F(RendererTest, SceneUniformsReachTheProgram) {
    // The model matrix moves the quad right by half the target: only the right half is covered.
    beginTarget(glm::vec4(0, 0, 0, 1));
    // The program shows x / 4, y and z * 0.5 + 0.5 as colours. Time 2 gives red 0.5, the second
    // argument gives green 0.5, and z is the sine of the time, so blue is about 0.95.
    renderer->setSceneTime(2.0f, 0.5f);
    pass.setParameter(PooledString("useTime"), 1.0f);
    // Clip space is two units wide, so a shift by one moves the quad by four of the eight pixels.
    // Column 1 keeps the background and column 6 is covered.
    renderer->render(quad, pass, *shader, glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
    expectNear(probe(1, 4), glm::vec4(0, 0, 0, 1), "left half untouched");
    expectNear(probe(6, 4), glm::vec4(0.5f, 0.5f, std::sin(2.0f) * 0.5f + 0.5f, 1.0f), "time written");
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);

    // A stereo camera needs the array form of view-dependent matrices.
    FlatCameraTmp stereo = camera;
    stereo.config.isStereo = true;
    renderer->setCamera(&stereo);
    beginTarget(glm::vec4(0));
    // The program declares a single matrix and not an array, so the draw throws instead of sending
    // data that does not fit.
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->render(quad, pass, *shader, glm::mat4(1.0f))), "Caught array size mismatch.");
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}

TEST_F(RendererTest, RepeatedDrawsIssueNoRedundantState) {
    beginTarget(glm::vec4(0));
    pass.blendState = BlendState::getPredefinedBlendState(BlendMode::Normal);
    // The first draw sets up program, blending and buffers and is not counted. The second,
    // identical one then shows what the state cache lets through.
    renderer->render(quad, pass, *shader, glm::mat4(1.0f));
    BV::Testing::GLCallCounter counter;
    renderer->render(quad, pass, *shader, glm::mat4(1.0f));
    EXPECT_EQ(counter.counts().useProgram, 0u);
    EXPECT_EQ(counter.counts().blendFunc, 0u);
    EXPECT_EQ(counter.counts().enable, 0u);
    EXPECT_EQ(counter.counts().bindBuffer, 0u);
    EXPECT_EQ(counter.counts().draws(), 1u);
    // Only the matrices (and the geometry information) are sent on every draw.
    EXPECT_LE(counter.counts().uniform, 2u);
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}

TEST_F(RendererTest, ClearsFillEachAttachmentAndMultisampledTargetsResolve) {
    auto second = makeTexture(Format::RGBA8, 1);
    RenderTargetDescriptor descriptor;
    descriptor.colorAttachments[0] = {target, 0};
    descriptor.colorAttachments[1] = {second, 0};
    descriptor.colorAttachmentCount = 2;
    descriptor.clearColors[0] = glm::vec4(1, 0, 0, 1);
    descriptor.clearColors[1] = glm::vec4(0, 0, 1, 1);
    descriptor.clearColorCount = 2;
    // No draw is issued between begin and end, so the colours found afterwards come from the
    // clears alone.
    renderer->beginRenderTarget(descriptor);
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    const auto texel = [](const BV::Graphics::INativeTexture& texture) {
        std::uint32_t value = 0;
        glBindTexture(GL_TEXTURE_2D, dynamic_cast<const GLTexture&>(texture).getTextureID());
        // glGetTexImage has no way to read part of a level, so all 64 texels are fetched.
        std::vector<std::uint32_t> pixels(SIZE * SIZE);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Index 9 is the texel at (1, 1) in a row length of 8.
        value = pixels[9];
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    };
    // Red is the first byte in memory and so the lowest byte of the word on a little-endian
    // machine: 0xFF0000FF is opaque red and 0xFFFF0000 opaque blue.
    EXPECT_EQ(texel(*target), 0xFF0000FFu);
    EXPECT_EQ(texel(*second), 0xFFFF0000u);

    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // The rest needs four samples. The attachment clears above have been checked by this point, so
    // the test returns rather than being marked as skipped.
    if (maxSamples < 4)
        return;
    RenderTargetDescriptor msaa;
    msaa.colorAttachments[0] = {makeTexture(Format::RGBA8, 4), 0};
    msaa.colorAttachmentCount = 1;
    // The resolve writes into the texture that was just found red. Reading green afterwards proves
    // that the samples were really copied there.
    msaa.resolveAttachments[0] = {target, 0};
    msaa.resolveAttachmentCount = 1;
    msaa.clearColors[0] = glm::vec4(0, 1, 0, 1);
    // Each resolved attachment is one render to texture of the frame's statistics too.
    renderer->setStatisticsProcessor(
        std::make_unique<ForwardRendererFrameStatisticsProcessor>(renderer->getMutableFrameStatistics()));
    renderer->setFrameStatisticsEnabled(true);
    renderer->beginRenderTarget(msaa);
    renderer->endRenderTarget(StoreAction::MultisampleResolve, StoreAction::DontCare);
    EXPECT_EQ(texel(*target), 0xFF00FF00u);
    // The renderer keeps its own count beside the frame statistics, and the two must agree on the
    // single resolved attachment.
    EXPECT_EQ(renderer->statistics().renderToTexture, 1u);
    EXPECT_EQ(renderer->getMutableFrameStatistics().renderToTextureCount, 1u);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, InstancedPassesDrawEveryInstance) {
    // Both conditions are needed: the profile governs instancing in the renderer, and the program
    // below reads the instance number through the ARB extension.
    if (!render->getShaderProfile().instancedDrawingSupported || !render->hasExtension("GL_ARB_draw_instanced"))
        GTEST_SKIP() << "no instanced drawing";
    // Instance i draws the left half shifted right by i halves.
    auto instanced = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(
        "#version 120\n#extension GL_ARB_draw_instanced : enable\n#ifdef VERTEX_SHADER\nattribute vec2 position;\n"
        "void main() { gl_Position = vec4(position.x * 0.5 - 0.5 + float(gl_InstanceIDARB), position.y, 0.0, 1.0); }\n"
        "#endif\n#ifdef FRAGMENT_SHADER\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n"));
    // Instance 0 covers x from -1 to 0 and instance 1 covers 0 to 1. With one instance the right
    // half must keep the black background; with two it turns white.
    for (std::uint32_t instances : {1u, 2u}) {
        beginTarget(glm::vec4(0, 0, 0, 1));
        pass.instanceCount = instances;
        renderer->render(quad, pass, *instanced, glm::mat4(1.0f));
        expectNear(probe(1, 4), glm::vec4(1), "first instance");
        expectNear(probe(6, 4), instances == 2 ? glm::vec4(1) : glm::vec4(0, 0, 0, 1), "second instance");
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, ShadowReceiversTakeTheFirstCastingLight) {
    auto receiver = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(
        "#version 120\n#ifdef VERTEX_SHADER\nattribute vec2 position;\nuniform mat4 vl_ProjectorMatrix;\n"
        "void main() { gl_Position = vl_ProjectorMatrix * vec4(position, 0.0, 1.0); }\n#endif\n"
        "#ifdef FRAGMENT_SHADER\nuniform vec4 vl_ShadowColor;\nuniform float vl_ShadowDensity;\n"
        "void main() { gl_FragColor = vl_ShadowColor * vl_ShadowDensity; }\n#endif\n"));
    // The uniforms are updated below without useShader, and glUniform calls act on the program in
    // use, so it has to be bound by hand.
    receiver->getProgram()->bind();
    const auto read = [&](const char* name, int count) {
        // Sixteen floats are enough for the largest uniform read here, a 4 x 4 matrix. Smaller
        // ones fill the front of the array, and count says how many values to keep.
        std::array<GLfloat, 16> values{};
        glGetUniformfv(receiver->getProgram()->getProgram(), receiver->getProgram()->uniformLocation(name),
                       values.data());
        return std::vector<GLfloat>(values.begin(), values.begin() + count);
    };
    FlatSceneSrc scene;
    scene.dirLights.resize(2);
    // Light 0 keeps its default flags. The values expected below are those of light 1, so the
    // search must pass over the first light instead of simply taking it.
    scene.dirLights[1].flags = FlatDirLight::Enabled | FlatDirLight::CastsShadows;
    scene.dirLights[1].shadowColor = glm::vec4(0.5f);
    scene.dirLights[1].shadowDensity = 0.25f;
    FlatLightSet lights;
    // These are indices into the scene's list of directional lights.
    lights.dirLights = {0, 1};
    const glm::mat4 projector = glm::translate(glm::mat4(1.0f), glm::vec3(3, 0, 0));
    renderer->setShadowMap(nullptr, &projector);
    // With neither lights nor scene, a receiver gets a shadow colour of zero and a density of one.
    renderer->setLights(nullptr, nullptr);
    using Mode = GLES20ForwardRenderer::ShadowMode;
    // The colour 1 and density 9 passed in differ from the expected values, which shows that a
    // receiver does not use them.
    renderer->updateShadowsUniforms(*receiver, Mode::Receiver, glm::vec4(1), 9.0f);
    EXPECT_EQ(read("vl_ShadowColor", 4), std::vector<GLfloat>(4, 0.0f));
    EXPECT_EQ(read("vl_ShadowDensity", 1)[0], 1.0f);
    // Matrices are stored by column, so element 12 is the x translation, here 3.
    EXPECT_EQ(read("vl_ProjectorMatrix", 16)[12], 3.0f);
    renderer->setLights(&lights, &scene);
    renderer->updateShadowsUniforms(*receiver, Mode::Receiver, glm::vec4(1), 9.0f);
    EXPECT_EQ(read("vl_ShadowColor", 4), std::vector<GLfloat>(4, 0.5f));
    EXPECT_EQ(read("vl_ShadowDensity", 1)[0], 0.25f);
    // A caster takes the colour it is handed, even though a shadow-casting light is still set.
    renderer->updateShadowsUniforms(*receiver, Mode::Caster, glm::vec4(0.75f), 0.5f);
    EXPECT_EQ(read("vl_ShadowColor", 4), std::vector<GLfloat>(4, 0.75f));
    // The lights, scene and projector are locals of this test, so the renderer is told to let go
    // of them before they disappear.
    renderer->setLights(nullptr, nullptr);
    renderer->setShadowMap(nullptr, nullptr);
}

TEST_F(RendererTest, TextureUnitsAreHandedOutDenselyInPassScreenShadowOrder) {
    auto sampled = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(
        "#version 120\n#ifdef VERTEX_SHADER\nattribute vec2 position;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n#endif\n#ifdef FRAGMENT_SHADER\n"
        "uniform sampler2D a;\nuniform sampler2D b;\nuniform sampler2D vl_ScreenTexture;\n"
        "uniform sampler2D vl_ShadowTexture;\nuniform vec4 bSize;\n"
        "void main() { gl_FragColor = texture2D(a, vec2(0.5)) + texture2D(b, vec2(0.5)) * bSize.z"
        " + texture2D(vl_ScreenTexture, vec2(0.5)) + texture2D(vl_ShadowTexture, vec2(0.5)); }\n#endif\n"));
    // The integer held by a sampler uniform is the texture unit it reads from, so it shows
    // directly which unit was handed out.
    const auto unitOf = [&](const char* name) {
        GLint unit = -1;
        glGetUniformiv(sampled->getProgram()->getProgram(), sampled->getProgram()->uniformLocation(name), &unit);
        return unit;
    };
    GLES20ForwardRenderer::TextureBinding screen{makeTexture(Format::RGBA8, 1), {}};
    GLES20ForwardRenderer::TextureBinding shadow{makeTexture(Format::RGBA8, 1), {}};
    const glm::mat4 projector(1.0f);
    renderer->setScreenTexture(&screen);
    renderer->setShadowMap(&shadow, &projector);
    FlatPass textured = pass;
    textured.textures.push_back(slot("a", makeTexture(Format::RGBA8, 1)));
    textured.textures.push_back(slot("b", makeTexture(Format::RGBA8, 1)));
    // Assigning units takes no draw: preparing the program for a pass binds the textures and sets
    // the samplers.
    renderer->useShader(textured, *sampled);
    EXPECT_EQ(std::vector<GLint>({unitOf("a"), unitOf("b"), unitOf("vl_ScreenTexture"), unitOf("vl_ShadowTexture")}),
              std::vector<GLint>({0, 1, 2, 3}));
    // The size uniform holds width, height and their inverses. The fragment stage uses it so that
    // it stays an active uniform that can be queried.
    GLfloat size[4] = {};
    glGetUniformfv(sampled->getProgram()->getProgram(), sampled->getProgram()->uniformLocation("bSize"), size);
    EXPECT_EQ(size[0], static_cast<float>(SIZE));
    EXPECT_EQ(size[2], 1.0f / SIZE);

    // A name the program does not sample takes no unit; a slot without a texture takes the
    // shared resources' checkerboard.
    FlatPass partly = pass;
    partly.textures.push_back(slot("unknown", makeTexture(Format::RGBA8, 1)));
    partly.textures.push_back(slot("b", nullptr));
    renderer->useShader(partly, *sampled);
    // Slot b is second in the pass, yet it gets unit 0 because the unknown name before it takes
    // none. The screen and shadow textures move up to 1 and 2, leaving no gap.
    EXPECT_EQ(unitOf("b"), 0);
    EXPECT_EQ(unitOf("vl_ScreenTexture"), 1);
    EXPECT_EQ(unitOf("vl_ShadowTexture"), 2);
    const auto blank = std::dynamic_pointer_cast<GLTexture>(
        resources->getPredefinedNativeTexture(BV::Diorel::Infrastructure::PredefinedTexture::Blank));
    ASSERT_NE(blank, nullptr);
    ASSERT_TRUE(render->tryGetBoundTexture(0).has_value());
    // The first element of a cached binding is the texture ID and the second its target.
    EXPECT_EQ(render->tryGetBoundTexture(0)->first, blank->getTextureID());
    glGetUniformfv(sampled->getProgram()->getProgram(), sampled->getProgram()->uniformLocation("bSize"), size);
    EXPECT_EQ(size[0], 4.0f) << "the checkerboard's size";
    // The bindings and the projector are locals, so the renderer must not keep them past this
    // test.
    renderer->setScreenTexture(nullptr);
    renderer->setShadowMap(nullptr, nullptr);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A slot without a texture samples the shared resources' predefined texture of its
// sampler's kind, nearest and repeating.
TEST_F(RendererTest, MissingTexturesAreTheSharedPredefinedTextureOfTheSamplersKind) {
    using BV::Diorel::Infrastructure::PredefinedTexture;
    auto sampled = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(
        "#version 120\n#extension GL_EXT_texture_array : enable\n#ifdef VERTEX_SHADER\nattribute vec2 position;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n#endif\n#ifdef FRAGMENT_SHADER\n"
        "uniform sampler2D flat;\nuniform sampler2DArray layered;\nuniform sampler3D volume;\n"
        "uniform samplerCube cube;\n"
        "void main() { gl_FragColor = texture2D(flat, vec2(0.5)) + texture2DArray(layered, vec3(0.5))"
        " + texture3D(volume, vec3(0.5)) + textureCube(cube, vec3(1.0)); }\n#endif\n"));
    // The order matters: the slots are added in this order, and the position of a case is later
    // taken as its texture unit.
    const std::tuple<const char*, GLenum, PredefinedTexture> cases[] = {
        {"flat", GL_TEXTURE_2D, PredefinedTexture::Blank},
        {"layered", GL_TEXTURE_2D_ARRAY, PredefinedTexture::Blank2DArray},
        {"volume", GL_TEXTURE_3D, PredefinedTexture::Blank3D},
        {"cube", GL_TEXTURE_CUBE_MAP, PredefinedTexture::BlankCubemap},
    };
    // The slots are added to a copy, so the fixture's pass keeps its own texture list.
    FlatPass empty = pass;
    for (const auto& [name, target, predefined] : cases)
        empty.textures.push_back(slot(name, nullptr));
    renderer->useShader(empty, *sampled);
    for (std::uint32_t unit = 0; unit < std::size(cases); ++unit) {
        const auto& [name, target, predefined] = cases[unit];
        SCOPED_TRACE(name);
        const auto expected = std::dynamic_pointer_cast<GLTexture>(resources->getPredefinedNativeTexture(predefined));
        ASSERT_NE(expected, nullptr);
        const auto bound = render->tryGetBoundTexture(unit);
        ASSERT_TRUE(bound.has_value());
        EXPECT_EQ(bound->first, expected->getTextureID());
        // A texture of the wrong kind on the right unit would still not serve the sampler, so the
        // target is checked as well as the ID.
        EXPECT_EQ(static_cast<GLenum>(bound->second), target);
        GLint filter = 0, wrap = 0;
        // This bind goes straight to GL and changes the active unit without the cache noticing.
        // The cache is reset after the loop for that reason.
        glBindTexture(target, expected->getTextureID());
        glGetTexParameteriv(target, GL_TEXTURE_MIN_FILTER, &filter);
        glGetTexParameteriv(target, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(filter, GL_NEAREST);
        EXPECT_EQ(wrap, GL_REPEAT);
    }
    render->resetStateCache();
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A provider whose texture is still loading, seen through a rectangle of it at a size of its own.
class LoadingProvider final : public BV::Diorel::Resources::TextureProvider {
public:
    // The base class is given null, and the transform is set through its own setter, so the
    // renderer can obtain it from the provider even though no texture exists yet.
    explicit LoadingProvider(const glm::mat3& transform) : TextureProvider(nullptr) { setTransform(transform); }
    // A rectangle other than the full (0, 0, 1, 1) lets a test tell the provider's value from a
    // default one.
    glm::vec4 getUvClippingMinMax() const override { return {0.25f, 0.5f, 0.75f, 1.0f}; }
    std::uint32_t getWidth() override { return 16; }
    std::uint32_t getHeight() override { return 8; }
    void load(BV::Diorel::Resources::LoadHint) override {}
    BV::Diorel::Resources::LoadStatus getLoadStatus() const override {
        return BV::Diorel::Resources::LoadStatus::Loading;
    }
    BV::Graphics::INativeTexture* acquireInternal() override { return nullptr; }
    void write(BV::Diorel::Serialization::ISerializationContext*) override {}
    void visit(BV::Diorel::Resources::IResourceProviderVisitor*) override {}
};

// The sampler's companions as the program holds them: transform, rectangle and size.
struct Companions {
    glm::mat3 transform;
    glm::vec4 uvMinMax, size;
};
Companions companionsOf(const GLShader& program, const std::string& sampler) {
    // Starts at zero, so a uniform that could not be read does not look like the expected values.
    Companions read{};
    const GLuint name = program.getProgram();
    // Companion names are the sampler's name with a suffix. The matrix is read by column into its
    // nine contiguous floats.
    glGetUniformfv(name, program.uniformLocation(sampler + "Transform"), &read.transform[0][0]);
    glGetUniformfv(name, program.uniformLocation(sampler + "UvMinMax"), &read.uvMinMax[0]);
    glGetUniformfv(name, program.uniformLocation(sampler + "Size"), &read.size[0]);
    return read;
}

// `extra` declares a float the fragment stage also adds in.
std::string companionProgram(const std::string& sampler, const std::string& extra = "") {
    // Each declared uniform contributes to the fragment colour. Without that, the GLSL linker
    // could remove it and its location could no longer be queried.
    return "#version 120\n#ifdef VERTEX_SHADER\nattribute vec2 position;\n"
           "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n#endif\n#ifdef FRAGMENT_SHADER\n"
           "uniform sampler2D " +
           sampler + ";\nuniform mat3 " + sampler + "Transform;\nuniform vec4 " + sampler + "UvMinMax;\nuniform vec4 " +
           sampler + "Size;\n" + (extra.empty() ? "" : "uniform float " + extra + ";\n") +
           "void main() { gl_FragColor = texture2D(" + sampler + ", (" + sampler + "Transform * vec3(0.5)).xy) + " +
           sampler + "UvMinMax + " + sampler + "Size" + (extra.empty() ? "" : " + vec4(" + extra + ")") +
           "; }\n#endif\n";
}

// While a provider loads, the predefined texture stands in with the provider's own
// transform, rectangle and size.
TEST_F(RendererTest, ALoadingTextureIsStoodInForWithItsProvidersTransformRectangleAndSize) {
    auto sampled = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(companionProgram("tex")));
    // The values are listed by column: a scale of 0.5 followed by an offset of (0.25, 0.25). They
    // are exact in binary, which allows the equality checks below.
    const glm::mat3 transform(0.5f, 0, 0, 0, 0.5f, 0, 0.25f, 0.25f, 1);
    LoadingProvider loading(transform);
    FlatPass drawn = pass;
    FlatTexParam texture;
    texture.name = PooledString("tex");
    texture.provider = &loading;
    drawn.textures.push_back(texture);
    renderer->useShader(drawn, *sampled);
    const auto blank = std::dynamic_pointer_cast<GLTexture>(
        resources->getPredefinedNativeTexture(BV::Diorel::Infrastructure::PredefinedTexture::Blank));
    ASSERT_NE(blank, nullptr);
    ASSERT_TRUE(render->tryGetBoundTexture(0).has_value());
    EXPECT_EQ(render->tryGetBoundTexture(0)->first, blank->getTextureID());
    const Companions read = companionsOf(*sampled->getProgram(), "tex");
    EXPECT_EQ(read.transform, transform);
    EXPECT_EQ(read.uvMinMax, glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    // Width and height are followed by their inverses, all taken from the 16 x 8 provider and not
    // from the texture actually bound.
    EXPECT_EQ(read.size, glm::vec4(16.0f, 8.0f, 1.0f / 16.0f, 1.0f / 8.0f));
    render->resetStateCache();
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The environment maps of the visual's lights are bound as pass textures are, with their
// providers' companions; without an environment-map light the fallback has identity ones.
TEST_F(RendererTest, EnvironmentMapsAreBoundWithTheirProvidersCompanions) {
    auto lit = std::make_shared<DiorelGLShader>(
        render->getShaderCache()->getInternal(companionProgram("vl_EnvmapDiffuse", "vl_EnvmapExposure")));
    const glm::mat3 transform(0.5f, 0, 0, 0, 0.5f, 0, 0.25f, 0.25f, 1);
    LoadingProvider diffuse(transform);
    BV::Diorel::Rendering::FlatSceneSrc scene;
    scene.ambientLights.resize(1);
    // The light refers to the provider without owning it. Both are locals, so the lights are
    // cleared again at the end.
    scene.ambientLights[0].diffuseEnvProvider = &diffuse;
    FlatLightSet lights;
    lights.ambientLights = {0};
    renderer->setLights(&lights, &scene);
    // The environment-map mode comes first. The second pass then shows that the fallback
    // overwrites the transform and rectangle left in the program instead of keeping them.
    for (const std::uint8_t mode : {std::uint8_t(3), std::uint8_t(1)}) {
        SCOPED_TRACE(int(mode));
        scene.ambientLights[0].ambientLightMode = mode;
        renderer->useShader(pass, *lit);
        // Comes after useShader, since setting light uniforms needs the program to be the one in
        // use.
        renderer->updateLightsUniforms(*lit);
        const Companions read = companionsOf(*lit->getProgram(), "vl_EnvmapDiffuse");
        const bool environmentMap = mode == 3;
        EXPECT_EQ(read.transform, environmentMap ? transform : glm::mat3(1.0f));
        EXPECT_EQ(read.uvMinMax, environmentMap ? glm::vec4(0.25f, 0.5f, 0.75f, 1.0f) : glm::vec4(0, 0, 1, 1));
    }
    renderer->setLights(nullptr, nullptr);
    render->resetStateCache();
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, MipmappedSamplersGenerateChainsOrFallBackToLinear) {
    BV::Diorel::Primitives::Sampler trilinear = BV::Diorel::Primitives::Sampler::TrilinearClamp();
    trilinear.mipmaps = true;
    const auto minFilterOf = [](const GLTexture& texture) {
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, texture.getTextureID());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        return filter;
    };
    TextureCreationDescriptor d;
    d.width = d.height = SIZE;
    // The texture starts without mipmaps. Binding it with a mipmapped sampler is what makes the
    // renderer generate the chain, after which its mode is Mipmapped.
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::None;
    auto generated = std::shared_ptr<GLTexture>(dynamic_cast<GLTexture*>(GLTexture::create(d)));
    renderer->bindTexture(generated, trilinear, 0);
    EXPECT_EQ(generated->getMipmapMode(), BV::Graphics::INativeTexture::MipmapMode::Mipmapped);
    EXPECT_EQ(minFilterOf(*generated), GL_LINEAR_MIPMAP_LINEAR);
    // Every level supplied, but only one: no mipmapped filtering.
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
    auto single = std::shared_ptr<GLTexture>(dynamic_cast<GLTexture*>(GLTexture::create(d)));
    // The mode claims that levels were supplied, although storage for just one was created. A
    // mipmapped filter would leave such a texture incomplete, so plain linear filtering is
    // expected.
    single->setMipmapMode(BV::Graphics::INativeTexture::MipmapMode::MipmappedGenerated);
    renderer->bindTexture(single, trilinear, 1);
    EXPECT_EQ(minFilterOf(*single), GL_LINEAR);
}

TEST_F(RendererTest, BlitsCopyTheLevelsRegionAndRefuseMultisampledSources) {
    TextureCreationDescriptor d;
    d.width = 100;
    d.height = 60;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::MipmappedGenerated;
    d.hints = TextureCreationHints::RenderTarget;
    auto source = std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
    auto destination = std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
    // Sizes are halved and rounded down, never below 1: the width goes 100, 50, 25, 12, 6, 3, 1,
    // which makes seven levels.
    ASSERT_EQ(source->getMipmapCount(), 7u);
    const auto level = [](const BV::Graphics::INativeTexture& texture, int mip) {
        const auto& gl = dynamic_cast<const GLTexture&>(texture);
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, gl.getTextureID());
        // The level's dimensions are asked of GL, so the buffer fits exactly whatever level is
        // read.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, mip, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, mip, GL_TEXTURE_HEIGHT, &h);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w * h));
        glGetTexImage(GL_TEXTURE_2D, mip, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels;
    };
    const std::vector<std::uint32_t> red(12 * 7, 0xFF0000FFu);
    source->update(red.data(), 3);  // level 3 of 100 x 60 is 12 x 7
    renderer->blit(source, 3, destination, 3);
    // The words match only if the blit used the size of level 3; with the size of level 0 the
    // copied region would not be 12 x 7.
    EXPECT_EQ(level(*destination, 3), red);
    renderer->blit(source, 6, destination, 6);  // 1 x 1
    // Nothing was written to level 6 of the source, so only its size is checked.
    EXPECT_EQ(level(*destination, 6).size(), 1u);
    auto msaa = makeTexture(Format::RGBA8, 4);
    // The texture may have been created with fewer samples than requested, and a single-sampled
    // source is a valid one to blit.
    if (msaa->getSamples() > 1) {
        EXPECT_EQ(BV_THROWN_MESSAGE(renderer->blit(msaa, 0, target, 0)), "Invalid blit for MSAA source");
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));

    // A chain's end drops generated levels of its resolved targets.
    auto generated = makeTexture(Format::RGBA8, 1);
    // Only the mode is set here; the end of the chain has to reset it to None for the textures it
    // is given.
    dynamic_cast<GLTexture&>(*generated).setMipmapMode(BV::Graphics::INativeTexture::MipmapMode::Mipmapped);
    const std::shared_ptr<BV::Graphics::INativeTexture> resolved[] = {generated};
    renderer->endChain(resolved);
    EXPECT_EQ(generated->getMipmapMode(), BV::Graphics::INativeTexture::MipmapMode::None);
}

// A depth texture copies into a multisampled depth target and back, each framebuffer
// complete with a colour attachment of its own sample count.
TEST_F(RendererTest, DepthTexturesCopyIntoAndOutOfMultisampledTargets) {
    auto source = makeTexture(Format::Depth24Stencil8, 1);
    auto msaa = makeTexture(Format::Depth24Stencil8, 4);
    auto back = makeTexture(Format::Depth24Stencil8, 1);
    const auto& gl = dynamic_cast<const GLTexture&>(*source);
    // Depth is read back through a plain 2D texture, so a source with another target, or a request
    // for samples that was not met, leaves nothing to test.
    if (msaa->getSamples() < 2 || gl.getTextureTarget() != GL_TEXTURE_2D)
        GTEST_SKIP() << "no multisampled or sampled depth targets here";
    const auto depthOf = [](const BV::Graphics::INativeTexture& texture) {
        std::vector<float> depth(SIZE * SIZE);
        glBindTexture(GL_TEXTURE_2D, dynamic_cast<const GLTexture&>(texture).getTextureID());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return depth;
    };
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, gl.getTextureID(), 0);
    // This framebuffer has no colour attachment, so drawing and reading of colour are turned off
    // for it.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    // Clearing depth obeys the depth mask; with writes off the clear would leave the texture as it
    // was.
    glDepthMask(GL_TRUE);
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // The raw calls above changed bindings and depth state without the cache knowing. It must be
    // emptied before the renderer relies on it.
    render->resetStateCache();
    // Confirms the starting value first, so that a failure further down points at the copies and
    // not at the preparation.
    ASSERT_NEAR(depthOf(*source)[0], 0.25f, 1e-3f);
    renderer->blitDepthTexture(source, msaa);
    // A multisampled texture cannot be read with glGetTexImage, so its depth is judged by copying
    // it back into a single-sampled one.
    renderer->blitDepthTexture(msaa, back);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    for (float d : depthOf(*back))
        ASSERT_NEAR(d, 0.25f, 1e-3f);
}

TEST_F(RendererTest, ClearScreenVisualsClearTheBoundTarget) {
    beginTarget(glm::vec4(0, 0, 0, 1));
    renderer->renderClearScreenVisual(0xF, glm::vec4(0, 0, 1, 1), false, 1.0f);
    expectNear(probe(0, 0), glm::vec4(0, 0, 1, 1), "cleared");
    // Bit 0 selects red. White is written over blue, yet only red changes: (0, 0, 1, 1) becomes
    // (1, 0, 1, 1).
    renderer->renderClearScreenVisual(0x1, glm::vec4(1, 1, 1, 1), false, 1.0f);  // red only
    expectNear(probe(0, 0), glm::vec4(1, 0, 1, 1), "masked");
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}

TEST(RendererRules, BlendShapesBeyondTheGpuLimitFoldIntoTheStacks) {
    // The columns are active shapes, whether normals are blended too, and the shapes left to the
    // GPU. The result is not simply capped: without normals 6 stays 6 but 7 drops to 4, and with
    // normals 3 stays 3 but 4 drops to 1.
    const std::tuple<std::size_t, bool, std::size_t> cases[] = {
        {7, false, 4}, {6, false, 6}, {4, true, 1}, {3, true, 3}, {0, false, 0}};
    for (const auto& [active, normals, gpu] : cases)
        EXPECT_EQ(GLES20ForwardRenderer::gpuBlendShapeCount(active, normals), gpu) << active << " " << normals;
}

TEST_F(RendererTest, SkinMatricesAreCheckedAgainstTheProgramsArray) {
    auto skinned = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(
        "#version 120\n#ifdef VERTEX_SHADER\nattribute vec2 position;\nuniform vec4 vl_BoneMatrices[6];\n"
        "uniform vec4 weights0;\nattribute vec3 blendShape0Pos;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0) + vl_BoneMatrices[5] + weights0 + "
        "vec4(blendShape0Pos, 0.0); }\n#endif\n#ifdef FRAGMENT_SHADER\nvoid main() { gl_FragColor = vec4(1.0); }\n"
        "#endif\n"));
    skinned->getProgram()->bind();
    // An empty palette is an error that throws, unlike the oversized one further down, which is
    // merely not sent.
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->bindSkinRenderingGroup(*skinned, {}, {})),
              "Mesh contains empty bone remapping table.");
    // A bone takes three rows of four floats, so six rows are two bones and fill the program's
    // array exactly.
    std::vector<glm::vec4> rows(6, glm::vec4(0.5f));
    BV::Testing::GLCallCounter counter;
    // The whole palette goes out in a single uniform call, not one call per row or bone.
    renderer->bindSkinRenderingGroup(*skinned, rows, {});
    EXPECT_EQ(counter.counts().uniform, 1u);
    rows.resize(9);  // three bones for an array of two
    BV::Testing::LogCapture log;
    renderer->bindSkinRenderingGroup(*skinned, rows, {});
    // The count is still the one from the palette that fitted: nine rows would overrun the six
    // declared, so none of them is sent.
    EXPECT_EQ(counter.counts().uniform, 1u);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    // The fixture's own program declares no bone array, which is refused outright.
    EXPECT_EQ(BV_THROWN_MESSAGE(renderer->bindSkinRenderingGroup(*shader, rows, {})),
              "Shader does not have skinning uniforms.");

    // Blend-shape weights and buffers reach their uniforms and attributes.
    std::vector<std::shared_ptr<INativeBuffer>> buffers{std::make_shared<GLVertexBuffer>()};
    const std::vector<float> deltas(24, 0.0f);
    buffers[0]->updateData(deltas.data(), 0, deltas.size() * sizeof(float), DrawUsage::DynamicDraw);
    const float weights[2] = {0.25f, 0.75f};
    renderer->gpuBlendShapes(*skinned, buffers, weights, false);
    GLfloat read[4] = {};
    glGetUniformfv(skinned->getProgram()->getProgram(), skinned->getProgram()->uniformLocation("weights0"), read);
    // The weights are packed into one vector, so the second weight, 0.75, arrives in its second
    // component.
    EXPECT_EQ(read[1], 0.75f);
    const GLint location = skinned->getProgram()->attributeLocation("blendShape0Pos");
    GLint enabled = 0;
    // An enabled array shows that the attribute reads from the blend-shape buffer and not from a
    // constant.
    glGetVertexAttribiv(static_cast<GLuint>(location), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, GL_TRUE);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A quad of two triangles: the lower-right one in group 0 (bone 0), the upper-left one in group 1 (bone 1).
// With a base vertex, that many vertices outside the view come first and the submesh starts past them.
void twoGroupSkinnedQuad(BV::Diorel::Primitives::Mesh& mesh, RenderObject& object, std::uint32_t baseVertex = 0) {
    mesh.layout = BV::Diorel::Primitives::VertexLayout{BV::Diorel::Primitives::defaultPosition2DAttribute(),
                                                       BV::Diorel::Primitives::defaultBoneDataAttribute()};
    mesh.resizeVertices(4 + baseVertex);
    const std::array<glm::vec2, 4> corners = {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)};
    // The padding sits at (5, 5), outside the visible range. A draw that ignored the base vertex
    // would use these points and leave the probed pixels wrong.
    for (std::size_t v = 0; v < baseVertex; ++v) {
        const glm::vec2 outside(5.0f, 5.0f);
        std::memcpy(mesh.vertices.data() + v * mesh.layout.getVertexSize(), &outside, sizeof outside);
    }
    // The copies advance by the full vertex size and start at the beginning of a vertex, which
    // holds only as long as position is the first attribute in the layout.
    for (std::size_t v = 0; v < corners.size(); ++v)
        std::memcpy(mesh.vertices.data() + (baseVertex + v) * mesh.layout.getVertexSize(), &corners[v],
                    sizeof corners[v]);
    mesh.indexType = BV::Diorel::Primitives::IndexType::UInt16;
    // The indices count from 0 whatever the base vertex is. With a base of 3, index 0 has to fetch
    // vertex 3, so the draw must add the base itself.
    const std::array<std::uint16_t, 6> indices = {0, 1, 2, 0, 2, 3};
    mesh.indices.resize(sizeof indices);
    std::memcpy(mesh.indices.data(), indices.data(), sizeof indices);
    // Each group names its bones, its first index and its index count, so the two groups share the
    // index buffer without overlapping.
    mesh.renderGroups = {{{0}, 0, 3}, {{1}, 3, 3}};
    mesh.bones.resize(2);
    mesh.aabbMax = glm::vec3(1.0f);
    object.updateMesh(&mesh, RenderObject::All, false);
    // Set after updateMesh, which fills the object's submeshes from the mesh; before that call
    // there would be no first submesh to change.
    object.submeshes.front().baseVertex = baseVertex;
}

TEST_F(RendererTest, EachSkinGroupDrawsWithItsOwnBonePalette) {
    // The red of a vertex is the x translation of its palette's first bone.
    auto skinned = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(
        "#version 120\n#ifdef VERTEX_SHADER\nattribute vec2 position;\nuniform vec4 vl_BoneMatrices[3];\n"
        "varying vec4 v;\nvoid main() { v = vec4(vl_BoneMatrices[0].w, vl_BoneMatrices[1].y - 1.0, "
        "vl_BoneMatrices[2].z - 1.0, 1.0); "
        "gl_Position = vec4(position, 0.0, 1.0); }\n#endif\n#ifdef FRAGMENT_SHADER\nvarying vec4 v;\n"
        "void main() { gl_FragColor = v; }\n#endif\n"));
    // Both bones are pure translations, by 0.25 and 0.75. The array holds only one bone, so the
    // palette must be replaced between groups. Green and blue stay 0 only if the second and third
    // rows arrive as identity rows.
    const std::vector<glm::mat4> bones = {glm::translate(glm::mat4(1.0f), glm::vec3(0.25f, 0, 0)),
                                          glm::translate(glm::mat4(1.0f), glm::vec3(0.75f, 0, 0))};

    // Through the draw of a skinned render object, then on its own with and without the fallback;
    // the groups' indices count from the first submesh's base vertex.
    for (const auto& [way, baseVertex] : {std::pair{0, 0u}, {1, 0u}, {2, 0u}, {0, 3u}, {2, 3u}}) {
        SCOPED_TRACE(testing::Message() << way << " from base vertex " << baseVertex);
        BV::Diorel::Primitives::Mesh mesh;
        RenderObject object;
        twoGroupSkinnedQuad(mesh, object, baseVertex);
        beginTarget(glm::vec4(0, 0, 0, 1));
        // Draw calls accumulate over the cases of the loop, so the difference is what counts.
        const auto drawsBefore = renderer->statistics().drawCalls;
        if (way == 0) {
            renderer->render(object, pass, *skinned, glm::mat4(1.0f), &bones);
        } else {
            // The skinned draw receives no pass, so the pass's state and the program have to be
            // set up beforehand. The render call of the other branch takes the pass itself.
            renderer->useShader(pass, *skinned);
            renderer->renderSkinnedRenderObject(object, bones, *skinned, 1, way == 2);
        }
        // One draw per group, whether or not the fallback is on, since a single instance is
        // requested.
        EXPECT_EQ(renderer->statistics().drawCalls - drawsBefore, 2u);
        // Pixel (6, 1) lies in the lower-right triangle and (1, 6) in the upper-left one, both
        // well away from the shared diagonal.
        expectNear(probe(6, 1), glm::vec4(0.25f, 0, 0, 1), "group 0");
        expectNear(probe(1, 6), glm::vec4(0.75f, 0, 0, 1), "group 1");
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The program lays its instances out by the draw's instance count also when the instancing
// fallback draws them one call each.
TEST_F(RendererTest, SkinnedDrawsGiveTheProgramTheirInstanceCountWithOrWithoutTheFallback) {
    if (!render->getShaderProfile().instancedDrawingSupported)
        GTEST_SKIP() << "no instanced drawing";
    // Red shows the instance count divided by four, so three instances give 0.75. Green and blue
    // are 0 when the palette holds identity bones: 1 + 1 - 2 = 0.
    auto skinned = std::make_shared<DiorelGLShader>(render->getShaderCache()->getInternal(
        "#version 120\n#ifdef VERTEX_SHADER\nattribute vec2 position;\nuniform vec4 vl_BoneMatrices[3];\n"
        "uniform vec4 vl_GeometryInfo;\nvarying vec4 v;\n"
        "void main() { v = vec4(vl_GeometryInfo.y / 4.0, vl_BoneMatrices[0].w, "
        "vl_BoneMatrices[1].y + vl_BoneMatrices[2].z - 2.0, 1.0); "
        "gl_Position = vec4(position, 0.0, 1.0); }\n#endif\n#ifdef FRAGMENT_SHADER\nvarying vec4 v;\n"
        "void main() { gl_FragColor = v; }\n#endif\n"));
    BV::Diorel::Primitives::Mesh mesh;
    RenderObject object;
    twoGroupSkinnedQuad(mesh, object);
    const std::vector<glm::mat4> bones(2, glm::mat4(1.0f));
    // Two groups of one triangle each: the fallback draws each group once per call.
    const std::tuple<bool, std::uint64_t> cases[] = {{false, 6u}, {true, 2u}};
    // Without the fallback, 2 groups * 1 triangle * 3 instances make 6 primitives. With it, this
    // one call accounts for 2.
    for (const auto& [fallback, primitives] : cases) {
        SCOPED_TRACE(fallback);
        beginTarget(glm::vec4(0, 0, 0, 1));
        const auto before = renderer->statistics().primitives;
        renderer->useShader(pass, *skinned);
        renderer->renderSkinnedRenderObject(object, bones, *skinned, 3, fallback);
        EXPECT_EQ(renderer->statistics().primitives - before, primitives);
        // The colour is expected to be the same in both cases: even when one call draws a single
        // instance, the program is told of all three.
        expectNear(probe(6, 1), glm::vec4(0.75f, 0, 0, 1), "three instances");
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A provider drawn outside a scene without a camera is culled by six (0, 0, 1, 0) planes: a
// submesh wholly behind z = 0 is left out; one touching or past it is drawn.
TEST_F(RendererTest, AProviderDrawnWithoutACameraCullsWhatLiesBehindZeroDepth) {
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    using namespace BV::Diorel;
    auto mesh = BV::Diorel::Primitives::Mesh::createFullscreenStrip();
    Primitives::SubMesh submesh;
    submesh.indexCount = 4;
    // Culling is requested per submesh, and the bounds reach half a unit to either side of the
    // mesh's z position.
    submesh.cullingEnabled = true;
    submesh.bounds.halfSize = glm::vec3(1.0f, 1.0f, 0.5f);
    mesh->subMeshes = {submesh};
    Resources::MeshRenderObjectProvider provider(nullptr, mesh);

    // All bits set makes each texel opaque white, which stands out against the black background.
    const std::array<std::uint32_t, 4> white = {~0u, ~0u, ~0u, ~0u};
    TextureCreationDescriptor d;
    d.width = d.height = 2;
    d.format = Format::RGBA8;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
    d.data = white.data();
    // The pass below is given only the slot's raw provider pointer; the fixture's list keeps that
    // provider alive through the loop.
    const FlatTexParam source =
        slot("screenTexture", std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d)));
    auto material = ScreenTextureProcessGPU::screenTextureUpdateMaterial();

    // With a half depth of 0.5, z = -2 ends at -1.5 and is culled. At z = -0.5 the far side just
    // touches 0, which counts as visible, and z = 2 lies wholly past it.
    const std::pair<float, bool> cases[] = {{-2.0f, false}, {-0.5f, true}, {2.0f, true}};
    for (const auto& [z, drawn] : cases) {
        SCOPED_TRACE(z);
        beginTarget(glm::vec4(0, 0, 0, 1));
        // The material's pass is looked up anew in each iteration, after beginTarget has begun the
        // frame, and its texture and transform are set on the pass found.
        const FlatPassId id = renderer->getFlatContent().findOrAddMaterialPasses(*material);
        FlatPass& flat = renderer->getFlatContent().getWritablePass(id);
        flat.setTexture(source.name, source.provider, Primitives::Sampler::NearestClamp());
        flat.setMat3Parameter(PooledString("meshTransform"), glm::mat3(1.0f));
        renderer->render(&provider, id, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, z)));
        expectNear(probe(4, 4), drawn ? glm::vec4(1.0f) : glm::vec4(0, 0, 0, 1), drawn ? "drawn" : "culled");
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    }
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Outside a frame a provider's draw holds the flat content open itself: the passes the frame's
// tables took for it live through the draw and are dropped when it ends, so no later draw finds
// a pass of a material that may be gone.
TEST_F(RendererTest, AProviderDrawnOutsideAFrameDropsTheFramesPassesWhenItEnds) {
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    using namespace BV::Diorel;
    auto mesh = BV::Diorel::Primitives::Mesh::createFullscreenStrip();
    Primitives::SubMesh submesh;
    submesh.indexCount = 4;
    // Culling is not switched on for this submesh, as only the lifetime of the passes matters
    // here.
    mesh->subMeshes = {submesh};
    Resources::MeshRenderObjectProvider provider(nullptr, mesh);
    const std::array<std::uint32_t, 4> white = {~0u, ~0u, ~0u, ~0u};
    TextureCreationDescriptor d;
    d.width = d.height = 2;
    d.format = Format::RGBA8;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
    d.data = white.data();
    const FlatTexParam source =
        slot("screenTexture", std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d)));
    auto material = ScreenTextureProcessGPU::screenTextureUpdateMaterial();

    // Drawn straight into a framebuffer of the test's own, no render target open.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    // beginTarget would open a frame, and this test needs a draw without one, so framebuffer,
    // viewport and clear are set up with raw GL.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           dynamic_cast<const GLTexture&>(*target).getTextureID(), 0);
    glViewport(0, 0, SIZE, SIZE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    FlatContent& content = renderer->getFlatContent();
    const FlatPassId id = content.findOrAddMaterialPasses(*material);
    FlatPass& flat = content.getWritablePass(id);
    flat.setTexture(source.name, source.provider, Primitives::Sampler::NearestClamp());
    flat.setMat3Parameter(PooledString("meshTransform"), glm::mat3(1.0f));
    // Guards the checks after the draw: an empty table there means something only if it held the
    // pass before.
    ASSERT_FALSE(content.getTmp().passTable.empty());
    renderer->render(&provider, id, glm::mat4(1.0f));
    // The right pixel shows that the pass was still alive while drawing and was not dropped too
    // early.
    expectNear(probe(4, 4), glm::vec4(1.0f), "drawn");
    // From here on the pass id and the reference taken above no longer name a live pass and must
    // not be used.
    EXPECT_TRUE(content.getTmp().passTable.empty());
    EXPECT_TRUE(content.getTmp().tmpPasses.empty());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(RendererRules, BonesPerSkinGroupFollowTheVertexUniformBudget) {
    // Pairs of available uniform vectors and resulting bones. The count is not proportional: 128
    // and 200 vectors both give 12, and 40 give none. At three rows per bone, 132 bones take 396
    // of the 1024 vectors.
    const std::pair<int, std::uint32_t> cases[] = {{1024, 132}, {200, 12}, {40, 0}, {128, 12}};
    for (const auto& [vectors, bones] : cases)
        EXPECT_EQ(GLES20ForwardRenderer::getMaxSupportedBonesPerSkinGroup(vectors), bones) << vectors;
}

}  // namespace

namespace {

TEST_F(RendererTest, ItsStatisticsCountNoDrawsAndForgetCollectedShadersAtEachFrameStart) {
    auto& statistics = renderer->getMutableFrameStatistics();
    // A made-up entry, put in before the frame begins, so that its disappearance can be observed.
    statistics.shaderSources[1][2].push_back({"vertex", "fragment", 7});
    renderer->setFrameStatisticsEnabled(true);
    // Begins the frame, which is the step expected to empty the collected shader sources.
    beginTarget(glm::vec4(0, 0, 0, 1));
    EXPECT_TRUE(statistics.shaderSources.empty());
    renderer->render(quad, pass, *shader, glm::mat4(1.0f));
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    renderer->endFrame();
    // The totals stay at zero although a quad was drawn with statistics enabled; this test
    // installs no statistics processor.
    EXPECT_EQ(statistics.opaqueDrawCallCount + statistics.blendDrawCallCount, 0u);
    EXPECT_EQ(statistics.renderedVertexCount, 0u);
    EXPECT_TRUE(renderer->getFrameStatisticsEnabled());
}

}  // namespace
