// A camera's results read back within a frame: FXAA and the mask composite of
// its target, the screen texture a later pass samples, and a multisampled
// target resolved before it is presented.

#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Option = Components::ClearColorOption;

// Draws flat-shaded meshes into an off-screen target and checks the pixels read back. SetUp builds
// a scene whose orthographic camera renders into the target, addVisual places meshes given in
// output pixels before that camera, and frame() captures the scene, renders it and returns the
// target's pixels. Tests change the pass, the camera or the target between frames and compare the
// results, so the order of those changes and the frame() calls matters.
constexpr unsigned WIDTH = 64, HEIGHT = 32;
// The camera and addVisual both use this 2:1 ratio; if they differed, corners given in pixels
// would land elsewhere.
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;

class PostProcessFrameTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this test the code
        // below would go on with a renderer that may not be there.
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4, 0);
        picture =
            std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
        picture->texture->update(bytes.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        camera = Testing::addOrthographicCamera(*scene, output, ASPECT);
        // The same layer that addVisual gives its objects; with another one the camera would draw
        // none of them.
        camera->setRenderLayer(Layer(1));
        camera->setClearColorOption(Option::CustomColor);
        // Opaque black, so that the green channel is 0 wherever nothing is drawn, which softPixels
        // relies on.
        camera->setClearColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        target->setCamera(camera);
    }
    // Members are destroyed only after the base TearDown has run, so everything is released by
    // hand before it. The capture goes first because it was built on the scene and the flat data.
    // After a skipped SetUp the pointers are null and reset does nothing.
    void TearDown() override {
        capture.reset();
        flat.reset();
        visuals.clear();
        camera.reset();
        target.reset();
        scene.reset();
        picture.reset();
        EffectsTest::TearDown();
    }

    // A mesh visual of the given corners (output pixels, top row first) with one pass.
    Primitives::Pass* addVisual(std::vector<glm::vec2> corners, const char* shaderText, int renderOrder) {
        // Maps pixels to the camera's world, where x runs from -2 to 2 and y from 1 at the top to
        // -1. Pixel (32, 16) becomes (0, 0), and (64, 0) becomes (2, 1).
        const auto worldX = [](float px) { return (px / WIDTH * 2.0f - 1.0f) * ASPECT; };
        const auto worldY = [](float py) { return 1.0f - py / HEIGHT * 2.0f; };
        std::vector<float> positions;
        for (const glm::vec2& c : corners) {
            positions.push_back(worldX(c.x));
            positions.push_back(worldY(c.y));
            positions.push_back(0.0f);
        }
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
        // A fan needs the corners in order around the outline, and then draws three or four of
        // them without indices.
        mesh->topology = Primitives::Topology::TriangleFan;
        mesh->vertices.resize(positions.size() * sizeof(float));
        std::memcpy(mesh->vertices.data(), positions.data(), mesh->vertices.size());
        mesh->updateAABBox();
        auto object = scene->addSceneObject("Visual" + std::to_string(visuals.size()));
        object->setLayer(1);
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderOrder(renderOrder);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        auto shader = std::make_shared<Testing::InlineShaderProvider>(scene.get(), shaderText);
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass = material->createPass(shader);
        // All visuals share one depth and overwrite what is below, so the render order alone
        // decides which one is on top.
        pass->setBlendMode(Primitives::BlendMode::Disabled);
        pass->setDepthTest(false);
        pass->setDepthWrite(false);
        visual->addMaterial(material);
        visuals.push_back(visual);
        return pass;
    }

    // The capture is built on the first call and reused later, so settings changed between calls
    // reach the same capture. The render target is fetched from its provider after drawing and not
    // kept between frames.
    std::vector<Pixel> frame() {
        if (!capture) {
            flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        }
        scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        return shown(target->getRenderTarget()->getNativeTexture());
    }

    // Counts pixels whose green lies from 9 to 246, which white over black gives only on a blended
    // edge. The margin of 8 at both ends ignores small rounding.
    static int softPixels(const std::vector<Pixel>& pixels) {
        int soft = 0;
        for (const Pixel& p : pixels)
            soft += p[1] > 8 && p[1] < 247;
        return soft;
    }
    static Pixel at(const std::vector<Pixel>& pixels, unsigned x, unsigned y) { return pixels.at(y * WIDTH + x); }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::Camera> camera;
    std::vector<std::shared_ptr<Components::BaseMeshVisual>> visuals;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

// A white triangle with a shallow edge over black.
std::vector<glm::vec2> shallowTriangle() { return {{0, 32}, {64, 32}, {64, 0}}; }

TEST_F(PostProcessFrameTest, FXAASoftensTheCamerasEdgesAndTheMaskShowsTheClearColour) {
    Primitives::Pass* pass = addVisual(shallowTriangle(), Testing::FLAT_COLOR_SHADER, 0);
    pass->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1.0f));
    const auto hard = frame();
    EXPECT_EQ(softPixels(hard), 0) << "without FXAA the edge is a hard staircase";

    target->setUseFXAA(true);
    const auto smooth = frame();
    // The edge climbs 32 rows over 64 columns, one step every two columns, so one soft pixel for
    // each step already makes 32.
    EXPECT_GE(softPixels(smooth), static_cast<int>(WIDTH / 2)) << "FXAA smooths the edge";
    EXPECT_EQ(at(smooth, WIDTH - 2, HEIGHT / 2), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(smooth, 1, 1), (Pixel{0, 0, 0, 255}));

    // A mask whose red is 0 on the right half: the clear colour there, the picture on the left.
    std::vector<Pixel> maskPixels;
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x)
            maskPixels.push_back(x < WIDTH / 2 ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255});
    auto maskProxy = std::make_shared<Resources::ProxyTextureProvider>(scene.get());
    maskProxy->update(texture(WIDTH, HEIGHT, maskPixels));
    // Blue appears neither in the white triangle nor in the black clear colour used so far, so a
    // blue pixel can only come from this clear colour.
    camera->setClearColor(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    camera->setMaskTexture(std::make_shared<Primitives::Texture>(scene.get(), maskProxy));
    camera->setCameraMaskChannel(Components::CameraMaskChannel::UseR);
    const auto masked = frame();
    // In column 62 the triangle starts near row 1, so rows 5 to 30 lie on white. Blue there shows
    // that the mask replaces drawn pixels too, not just the background.
    for (unsigned y = 0; y < HEIGHT; y += 5)
        EXPECT_EQ(at(masked, WIDTH - 2, y), (Pixel{0, 0, 255, 255})) << y;
    EXPECT_EQ(at(masked, WIDTH / 2 - 4, HEIGHT - 2), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PostProcessFrameTest, APassSamplingTheScreenTextureSeesWhatWasDrawnBeforeIt) {
    Primitives::Pass* red = addVisual({{0, 32}, {32, 32}, {32, 0}, {0, 0}}, Testing::FLAT_COLOR_SHADER, 0);
    red->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1, 0, 0, 1));
    // Covers the whole output with render order 1, after the red left half with order 0. Full
    // green is in neither the red nor the clear colour, so it shows that this pass drew the pixel.
    Primitives::Pass* sampling = addVisual({{0, 32}, {64, 32}, {64, 0}, {0, 0}}, Testing::SCREEN_SAMPLING_SHADER, 1);
    sampling->setVec2Parameter(BV::PooledString("targetSize"), glm::vec2(WIDTH, HEIGHT));
    const auto out = frame();
    EXPECT_EQ(at(out, 8, 8), (Pixel{255, 255, 0, 255})) << "red from the first pass";
    EXPECT_EQ(at(out, 48, 8), (Pixel{0, 255, 0, 255})) << "the clear colour";
    EXPECT_EQ(at(out, 8, 24), (Pixel{255, 255, 0, 255}));
    // The next frame sees its own first pass again, not the previous result.
    EXPECT_EQ(frame(), out);
}

TEST_F(PostProcessFrameTest, AMultisampledTargetIsResolvedBeforeItIsPresented) {
    if (renderer->getMaxSamplesSupported() < 2)
        GTEST_SKIP() << "no multisampling on this device";
    Primitives::Pass* pass = addVisual(shallowTriangle(), Testing::FLAT_COLOR_SHADER, 0);
    pass->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1.0f));
    target->setUseMSAA(true);
    const auto out = frame();
    EXPECT_GT(target->getRenderTarget()->getSamples(), 1u);
    EXPECT_EQ(at(out, WIDTH - 2, HEIGHT / 2), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(out, 1, 1), (Pixel{0, 0, 0, 255}));
    // Along the edge, coverage is about a quarter in one column and three quarters in the next, so
    // averaged samples give grey. Half of the columns is a cautious lower limit.
    EXPECT_GE(softPixels(out), static_cast<int>(WIDTH / 2)) << "the samples of the edge are averaged";
}

}  // namespace
