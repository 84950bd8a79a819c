// A lens scene built in code, captured and drawn by the OpenGL renderer: a camera
// into a render-target provider and one mesh visual over the camera picture.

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
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/ShaderCombiner.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/gl/GLCallCounter.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using BV::Diorel::Primitives::BlendMode;
using Option = Components::ClearColorOption;
using Pixel = std::array<int, 4>;

// Both sizes are even, so the quadrants of the camera picture meet on pixel edges, at x = 32 and y
// = 18.
constexpr unsigned WIDTH = 64;
constexpr unsigned HEIGHT = 36;
// The cast keeps the division in floating point: 64 / 36 gives about 1.78, where whole numbers
// would give 1.
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;

// The camera picture: red, green / blue, yellow quadrants, top row first.
const Pixel TOP_LEFT{255, 0, 0, 255}, TOP_RIGHT{0, 255, 0, 255}, BOTTOM_LEFT{0, 0, 255, 255},
    BOTTOM_RIGHT{255, 255, 0, 255};

// One scene and the pixels expected from it. The tests fill it by position in braces, so a field
// moved or inserted here shifts the values of each list.
struct Case {
    const char* name;
    Option clear;
    BlendMode blend;
    glm::vec4 color;
    // The quad in pixels of the output, top row first: left, top, right, bottom.
    glm::vec4 rect;
    std::uint32_t objectLayer;
    float depth;  // distance in front of the camera; past the far plane it is not drawn
    // Expected at the middle of rect. For a quad that must not be drawn this is the camera
    // picture's colour there.
    Pixel inside;
    Pixel topLeftCorner;
};

// Each test calls build(), then frame(), then output(). build() needs a scene in place and fills
// target, shader, material, flat and capture, which the other two and the tests then use.
class LensSceneRenderTest : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it is asked for again
        // before the resources are touched.
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        // Leaves SetUp on a null renderer, which makeCameraPicture() would dereference.
        ASSERT_NE(renderer, nullptr);
        makeCameraPicture();
    }
    void TearDown() override {
        // The capture was built on the scene and the flat data, and the flat data on the scene, so
        // they go in the reverse order. The picture's texture is dropped before the base fixture
        // is torn down.
        capture.reset();
        flat.reset();
        scene.reset();
        picture.reset();
        GLBackendTest::TearDown();
    }

    void makeCameraPicture() {
        std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4);
        for (unsigned y = 0; y < HEIGHT; ++y)
            for (unsigned x = 0; x < WIDTH; ++x) {
                // Pixel (40, 20) is below row 18 and right of column 32, so it is yellow, and its
                // four bytes start at 4 * (20 * 64 + 40) = 5280.
                const Pixel& p = y < HEIGHT / 2 ? (x < WIDTH / 2 ? TOP_LEFT : TOP_RIGHT)
                                                : (x < WIDTH / 2 ? BOTTOM_LEFT : BOTTOM_RIGHT);
                for (int c = 0; c < 4; ++c)
                    bytes[4 * (y * WIDTH + x) + c] = static_cast<std::uint8_t>(p[c]);
            }
        picture =
            std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
        picture->texture->update(bytes.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
    }

    void build(const Case& c) {
        auto provider = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        provider->setResolution({WIDTH, HEIGHT});
        provider->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        target = provider;
        // The same texture is the scene's output and the camera's target, so what the camera draws
        // is what output() reads back through the provider.
        auto output = std::make_shared<Primitives::Texture>(scene.get(), provider);
        scene->setRenderOutput(output);

        auto camera = Testing::addOrthographicCamera(*scene, output, ASPECT);
        camera->setRenderLayer(Layer(1));
        camera->setClearColorOption(c.clear);
        camera->setClearColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        provider->setCamera(camera);

        auto object = scene->addSceneObject("Quad");
        object->setLayer(c.objectLayer);
        // A depth of 5 puts the quad at z = 5, and 50 puts it at z = -40.
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f - c.depth));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(
            std::make_shared<Primitives::RenderMesh>(scene.get(), Testing::pixelRectMesh(c.rect, WIDTH, HEIGHT)));
        shader = std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER);
        auto made = std::make_shared<Primitives::Material>(scene.get());
        // The raw pointer outlives this function because the visual is given the material below.
        // It must not be used once the scene is replaced.
        material = made.get();
        Primitives::Pass* pass = made->createPass(shader);
        pass->setBlendMode(c.blend);
        // The quad's pixels then do not depend on the depth buffer. Clipping at the far plane is
        // separate from this test in OpenGL and still applies.
        pass->setDepthTest(false);
        // The name must match the uniform in FLAT_COLOR_SHADER.
        pass->setVec4Parameter(BV::PooledString("baseColor"), c.color);
        visual->addMaterial(made);

        // Made once the scene is complete, and before the capture, which takes a reference to it.
        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
    }

    void frame() {
        scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
    }

    // The output's pixels, top row first.
    std::vector<Pixel> output() {
        // ASSERT_NE cannot be used in a function that returns a value, so a texture of another
        // kind is reported and gives an empty vector, which the callers' size check or at() then
        // stops on.
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return {};
        const auto bytes = readPictureRGBA(gl->getTextureID(), WIDTH, HEIGHT);
        std::vector<Pixel> pixels(WIDTH * HEIGHT);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // An index past the end throws, but an x past the row does not: (64, 0) reads the first pixel
    // of row 1.
    static Pixel at(const std::vector<Pixel>& pixels, int x, int y) { return pixels.at(y * WIDTH + x); }

    std::unique_ptr<Scene> scene;
    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Testing::InlineShaderProvider> shader;
    Primitives::Material* material = nullptr;  // owned by the visual
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

// The tolerance of 2 takes up rounding: half of 255 is 127.5, which may be stored as 127 or 128.
void expectNear(const Pixel& actual, const Pixel& expected, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], 2) << what << " channel " << c;
}

TEST_F(LensSceneRenderTest, AQuadOverTheCameraPictureFollowsClearBlendLayerAndPlace) {
    const glm::vec4 centre{16, 9, 48, 27};
    // Starts at (2, 2), so pixel (0, 0) stays outside the quad, and its middle (8, 6) is in the
    // red quadrant, where a quad that is not drawn leaves TOP_LEFT.
    const glm::vec4 topLeft{2, 2, 14, 10};
    const std::vector<Case> cases = {
        {"opaque over the picture",
         Option::Background,
         BlendMode::Disabled,
         {1, 0, 1, 1},
         centre,
         1,
         5.0f,
         {255, 0, 255, 255},
         TOP_LEFT},
        {"half over a colour clear",
         Option::CustomColor,
         BlendMode::Normal,
         {1, 1, 1, 0.5f},
         centre,
         1,
         5.0f,
         {128, 128, 128, 255},
         {0, 0, 0, 255}},
        {"small in the top left",
         Option::Background,
         BlendMode::Disabled,
         {0, 1, 1, 1},
         topLeft,
         1,
         5.0f,
         {0, 255, 255, 255},
         TOP_LEFT},
        {"on a layer the camera skips",
         Option::Background,
         BlendMode::Disabled,
         {1, 0, 1, 1},
         topLeft,
         2,
         5.0f,
         TOP_LEFT,
         TOP_LEFT},
        {"past the far plane",
         Option::Background,
         BlendMode::Disabled,
         {1, 0, 1, 1},
         topLeft,
         1,
         50.0f,
         TOP_LEFT,
         TOP_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene = Testing::makeScene();
        build(c);
        frame();
        const auto pixels = output();
        ASSERT_EQ(pixels.size(), std::size_t(WIDTH * HEIGHT));
        // For the centre rect this is (16 + 48) / 2 = 32 and (9 + 27) / 2 = 18.
        const int x = static_cast<int>((c.rect.x + c.rect.z) / 2), y = static_cast<int>((c.rect.y + c.rect.w) / 2);
        expectNear(at(pixels, x, y), c.inside, "inside the quad");
        expectNear(at(pixels, 0, 0), c.topLeftCorner, "top-left corner");
        // Only the background clear leaves the picture in the other corners; after the colour
        // clear they hold no quadrant colours.
        if (c.clear == Option::Background) {
            expectNear(at(pixels, WIDTH - 1, 0), TOP_RIGHT, "top-right corner");
            expectNear(at(pixels, 0, HEIGHT - 1), BOTTOM_LEFT, "bottom-left corner");
            expectNear(at(pixels, WIDTH - 1, HEIGHT - 1), BOTTOM_RIGHT, "bottom-right corner");
        }
        // Released before the next round assigns scene, which destroys the one they were built on.
        capture.reset();
        flat.reset();
    }
}

TEST_F(LensSceneRenderTest, ASecondFrameIsTheSameWithOneTargetBindAndNoNewProgram) {
    // The expected pixels stay empty because the two frames are compared with each other.
    build({"", Option::Background, BlendMode::Disabled, {1, 0, 1, 1}, {16, 9, 48, 27}, 1, 5.0f, {}, {}});
    renderer->setFrameStatisticsEnabled(true);
    renderer->setStatisticsProcessor(
        std::make_unique<Rendering::ForwardRendererFrameStatisticsProcessor>(renderer->getMutableFrameStatistics()));
    renderer->setFrameStatisticsEnabled(true);
    frame();
    const auto first = output();
    EXPECT_EQ(renderer->getFrameStatistics().framebufferBinds.size(), 1u);
    // Created after the first frame, so the work of setting up the program and target is not
    // counted.
    BV::Testing::GLCallCounter counter;
    frame();
    // Taken before output(), so the read-back adds nothing to the counts.
    const auto calls = counter.counts();
    EXPECT_EQ(output(), first);
    EXPECT_EQ(renderer->getFrameStatistics().framebufferBinds.size(), 1u);
    ASSERT_NE(shader->getShaderCombiner(), nullptr);
    // Still one variant after two frames: the second reused the program of the first.
    EXPECT_EQ(shader->getShaderCombiner()->variantCount(), 1u);
    // The input copy and the quad: two draws.
    EXPECT_EQ(calls.draws(), 2u);
    const auto& statistics = renderer->getFrameStatistics();
    // The engine's own count must agree with the OpenGL calls; the sum leaves open which of the
    // two draws counts as opaque or blended.
    EXPECT_EQ(statistics.opaqueDrawCallCount + statistics.blendDrawCallCount, 2u);
    EXPECT_EQ(statistics.activeMeshVisualCount, 1u);
}

TEST_F(LensSceneRenderTest, APassWhoseShaderFailsIsDrawnWithTheBlankMaterialsCheckers) {
    // The quad covers exactly the red quadrant, and its own colour would be green, so neither can
    // be mistaken for the checkers.
    build({"", Option::Background, BlendMode::Disabled, {0, 1, 0, 1}, {0, 0, 32, 18}, 1, 5.0f, {}, {}});
    material->getPasses().front()->setRefProvider(
        std::make_shared<Testing::InlineShaderProvider>(scene.get(), "#version 120\nvoid main() { broken }\n"));
    // The frame may throw or not; both are accepted, and the flag checked afterwards shows that
    // the failure was noticed.
    try {
        frame();  // the failure is found and the pass marked broken
    } catch (const BV::Exception&) {
    }
    EXPECT_TRUE(material->getPasses().front()->isShaderFailed());
    frame();
    const auto pixels = output();
    int magenta = 0, black = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x) {
            const Pixel p = at(pixels, x, y);
            magenta += p == Pixel{255, 0, 255, 255};
            black += p == Pixel{0, 0, 0, 255};
        }
    // The comparisons are exact, so all 576 pixels must be pure magenta or pure black. The two
    // checks below rule out a flat fill of either colour.
    EXPECT_EQ(magenta + black, 32 * 18) << "the quad shows the checkerboard, not the camera picture";
    EXPECT_GT(magenta, 0);
    EXPECT_GT(black, 0);
    expectNear(at(pixels, 48, 27), BOTTOM_RIGHT, "outside the quad");
}

}  // namespace
