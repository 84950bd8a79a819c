// Visuals of the component family drawn by the OpenGL renderer over a camera picture:
// a camera into a render-target provider, each visual probed by its pixels.

#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/EffectVisuals/BillboardVisual.h"
#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "testing/facemodel/FaceCoreResources.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/EffectVisuals/ParticlesVisual.h"
#include "Src/Common/Randomizer.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/tests/support/ParticlesTestSupport.h"
#include "Src/Diorel/SceneRendering/Visuals/internal/ParticlesVisualHandler.h"
#include "testing/engine/LogCapture.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/SceneRendering/Plugins/FaceStretchRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ImageRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"
#include "Src/Diorel/tests/support/ProvidedExperiments.h"
#include "testing/gl/GLCallCounter.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace BV::Diorel;
using Pixel = std::array<int, 4>;

constexpr unsigned WIDTH = 64;
constexpr unsigned HEIGHT = 36;
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;
const Pixel PICTURE{0, 0, 255, 255};

class VisualRenderTest : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        if (IsSkipped())
            return;
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
        std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4);
        for (std::size_t i = 0; i < WIDTH * HEIGHT; ++i)
            for (int c = 0; c < 4; ++c)
                bytes[4 * i + c] = static_cast<std::uint8_t>(PICTURE[c]);
        picture =
            std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
        picture->texture->update(bytes.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
        newScene();
    }
    void TearDown() override {
        dropScene();
        picture.reset();
        GLBackendTest::TearDown();
    }

    // What refers to the scene goes before it.
    void dropScene() {
        capture.reset();
        flat.reset();
        camera.reset();
        target.reset();
        flatShader_.reset();
        scene.reset();
    }

    // A scene with an orthographic camera two units high at z = 10 looking down -z.
    void newScene() {
        dropScene();
        scene = Testing::makeScene();
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        camera = Testing::addOrthographicCamera(*scene, output, ASPECT);
        camera->setClearColorOption(Components::ClearColorOption::Background);
        target->setCamera(camera);
    }

    // A flat-coloured quad over the rectangle (left, top, right, bottom) in output pixels,
    // `depth` units in front of the camera.
    std::shared_ptr<Components::BaseMeshVisual> quad(const glm::vec4& rect, const glm::vec4& color, std::int32_t order,
                                                     float depth = 5.0f, bool depthTest = false) {
        auto mesh = Testing::pixelRectMesh(rect, WIDTH, HEIGHT);
        auto object = scene->addSceneObject("Quad");
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f - depth));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderOrder(order);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass = material->createPass(flatShader());
        pass->setBlendMode(Primitives::BlendMode::Disabled);
        pass->setDepthTest(depthTest);
        pass->setDepthWrite(depthTest);
        pass->setVec4Parameter(BV::PooledString("baseColor"), color);
        visual->addMaterial(material);
        return visual;
    }

    std::shared_ptr<Resources::ShaderProvider> flatShader() {
        if (!flatShader_)
            flatShader_ = std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER);
        return flatShader_;
    }

    std::vector<Pixel> frame() {
        if (!flat) {
            flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        }
        scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        return output();
    }

    // The output's pixels, top row first.
    std::vector<Pixel> output() {
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return std::vector<Pixel>(WIDTH * HEIGHT);
        const auto bytes = readPictureRGBA(gl->getTextureID(), WIDTH, HEIGHT);
        std::vector<Pixel> pixels(WIDTH * HEIGHT);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    static Pixel at(const std::vector<Pixel>& pixels, int x, int y) { return pixels.at(y * WIDTH + x); }

    std::unique_ptr<Scene> scene;
    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::Camera> camera;
    std::shared_ptr<Resources::ShaderProvider> flatShader_;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

void expectNear(const Pixel& actual, const Pixel& expected, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], 2) << what << " channel " << c;
}

const glm::vec4 WHOLE{0, 0, WIDTH, HEIGHT};

// ---- clear screen ----

TEST_F(VisualRenderTest, ClearScreenClearsTheMaskedChannelsAtItsPlaceInTheOrder) {
    struct Case {
        const char* name;
        glm::bvec4 mask;
        std::int32_t order;  // the red quad draws at 0
        Pixel result;
    };
    // The clear colour is green with alpha 0, so a cleared alpha shows.
    const Case cases[] = {
        {"defaults: depth only", glm::bvec4(false), 1, {255, 0, 0, 255}},
        {"colour without alpha", glm::bvec4(true, true, true, false), 1, {0, 255, 0, 255}},
        {"green only", glm::bvec4(false, true, false, false), 1, {255, 255, 0, 255}},
        {"every channel", glm::bvec4(true), 1, {0, 255, 0, 0}},
        {"before the quad (which leaves alpha alone)", glm::bvec4(true), -1, {255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        quad(WHOLE, {1, 0, 0, 1}, 0);
        auto clear = std::make_shared<Components::ClearScreen>();
        scene->addSceneObject("Clear")->addComponent(clear);
        clear->setRenderOrder(c.order);
        if (c.mask != glm::bvec4(false)) {
            clear->setColorMask(c.mask);
            clear->setClearColor({0, 1, 0, 0});
        }
        expectNear(at(frame(), WIDTH / 2, HEIGHT / 2), c.result, "centre");
    }
}

// A near quad writes depth; a far one drawn later shows only where the depth was cleared.
TEST_F(VisualRenderTest, ClearScreenClearsDepthToItsValue) {
    struct Case {
        const char* name;
        bool depthMask;
        float clearDepth;
        bool farQuadShows;
    };
    const Case cases[] = {
        {"depth cleared to the far plane", true, 1.0f, true},
        {"depth left alone", false, 1.0f, false},
        {"depth cleared to the near plane", true, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        quad(WHOLE, {1, 0, 0, 1}, 0, 2.0f, true);
        auto clear = std::make_shared<Components::ClearScreen>();
        scene->addSceneObject("Clear")->addComponent(clear);
        clear->setRenderOrder(1);
        clear->setDepthMask(c.depthMask);
        clear->setClearDepth(c.clearDepth);
        quad(WHOLE, {0, 1, 0, 1}, 2, 8.0f, true);
        const Pixel expected = c.farQuadShows ? Pixel{0, 255, 0, 255} : Pixel{255, 0, 0, 255};
        expectNear(at(frame(), WIDTH / 2, HEIGHT / 2), expected, "centre");
    }
}

// ---- post effects ----

// The whole target in device units, in the post effect's colour.
constexpr const char* SCREEN_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n";

TEST_F(VisualRenderTest, PostEffectsCoverTheTargetAtTheirPlaceInTheOrder) {
    struct Case {
        const char* name;
        std::int32_t order;  // the quads draw at 0 (left half) and 2 (centre)
        Pixel corner, leftHalf, centre;
    };
    const Pixel HALF_GREEN_OVER_PICTURE{0, 128, 128, 255}, HALF_GREEN_OVER_RED{128, 128, 0, 255};
    const Case cases[] = {
        {"first", -1, HALF_GREEN_OVER_PICTURE, {255, 0, 0, 255}, {255, 255, 255, 255}},
        {"between the quads", 1, HALF_GREEN_OVER_PICTURE, HALF_GREEN_OVER_RED, {255, 255, 255, 255}},
        {"last", 3, HALF_GREEN_OVER_PICTURE, HALF_GREEN_OVER_RED, {128, 255, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        quad({0, 0, WIDTH / 2, HEIGHT}, {1, 0, 0, 1}, 0);
        quad({WIDTH / 2 - 4, HEIGHT / 2 - 4, WIDTH / 2 + 4, HEIGHT / 2 + 4}, {1, 1, 1, 1}, 2);
        auto object = scene->addSceneObject("Post");
        object->getTransform()->setLocalPosition(glm::vec3(100, 100, 100));  // the quad ignores its object
        auto post = std::make_shared<Components::PostEffectVisual>();
        object->addComponent(post);
        post->setRenderOrder(c.order);
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass =
            material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), SCREEN_SHADER));
        pass->setBlendMode(Primitives::BlendMode::Normal);
        pass->setDepthTest(false);
        pass->setVec4Parameter(BV::PooledString("baseColor"), {0, 1, 0, 0.5f});
        post->addMaterial(material);
        const auto pixels = frame();
        expectNear(at(pixels, WIDTH - 1, 0), c.corner, "top-right corner");
        expectNear(at(pixels, 2, 2), c.leftHalf, "left half");
        expectNear(at(pixels, WIDTH / 2, HEIGHT / 2), c.centre, "centre");
    }
}

// A screen-space visual gets the matrices of any other: a shader that places every mesh
// through the model-view-projection draws it where its object and the camera put it.
TEST_F(VisualRenderTest, AScreenSpaceVisualsModelViewProjectionIsTheCamerasTimesItsModel) {
    const glm::vec4 rect{8, 4, 40, 20};
    std::vector<Pixel> pictures[2];
    for (const auto space : {Primitives::RenderingSpace::ObjectSpace, Primitives::RenderingSpace::ScreenSpace}) {
        newScene();
        auto visual = quad(rect, {1, 0, 0, 1}, 0);
        visual->setStoredRenderingSpace(space);
        // The mesh lies beside the output; its object brings it back.
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(
            scene.get(), Testing::pixelRectMesh(rect + glm::vec4(WIDTH, 0, WIDTH, 0), WIDTH, HEIGHT)));
        visual->getOwner()->getTransform()->setLocalPosition(glm::vec3(-2.0f * ASPECT, 0.0f, 5.0f));
        pictures[space == Primitives::RenderingSpace::ScreenSpace] = frame();
    }
    expectNear(at(pictures[1], 20, 10), {255, 0, 0, 255}, "inside");
    expectNear(at(pictures[1], 50, 30), PICTURE, "outside");
    EXPECT_EQ(pictures[1], pictures[0]);
}

// A screen-space mesh (a face mask's, a retouch's) holds the output's device coordinates,
// y up: a shader that takes the "vl_ScreenSpace" variant's positions as they are draws it
// there, not mirrored by the target's flipped rows, not moved by its object or the camera,
// its front faces kept.
TEST_F(VisualRenderTest, AScreenSpaceMeshOfAScreenSpaceShaderLandsAtItsDeviceCoordinates) {
    auto visual = quad(WHOLE, {1, 0, 0, 1}, 0);
    visual->getMaterials().at(0)->getPasses().at(0)->setRefProvider(
        std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::SCREEN_SPACE_FLAT_COLOR_SHADER));
    visual->setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    visual->getOwner()->getTransform()->setLocalPosition(glm::vec3(3.0f, -1.0f, 2.0f));
    // The upper-left quarter of the output.
    visual->setRenderMesh(
        std::make_shared<Primitives::RenderMesh>(scene.get(), Primitives::Mesh::createRectangle(-1, 0, 0, 1)));
    const auto pixels = frame();
    // The camera sees two units high at its aspect: through its projection the quarter
    // would miss the output's upper-left corner.
    for (auto [x, y, what] : {std::tuple{WIDTH / 4, HEIGHT / 4, "upper left"}, std::tuple{1u, 1u, "corner"},
                              std::tuple{WIDTH / 2 - 2, 1u, "upper middle"}})
        expectNear(at(pixels, x, y), {255, 0, 0, 255}, what);
    for (auto [x, y, what] :
         {std::tuple{WIDTH / 4, 3 * HEIGHT / 4, "lower left"}, std::tuple{1u, HEIGHT - 2, "low corner"},
          std::tuple{3 * WIDTH / 4, HEIGHT / 4, "upper right"},
          std::tuple{3 * WIDTH / 4, 3 * HEIGHT / 4, "lower right"}})
        expectNear(at(pixels, x, y), PICTURE, what);
}

// A screen-space visual whose shader fails shows the blank material's checkerboard where its
// device-coordinate mesh lies (the upper-left quarter), not where the camera would put it.
TEST_F(VisualRenderTest, AFailedScreenSpacePassShowsTheCheckersAtItsDeviceCoordinates) {
    auto visual = quad(WHOLE, {1, 0, 0, 1}, 0);
    visual->getMaterials().at(0)->getPasses().at(0)->setRefProvider(
        std::make_shared<Testing::InlineShaderProvider>(scene.get(), "#version 120\nvoid main() { broken }\n"));
    visual->setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
    visual->setRenderMesh(
        std::make_shared<Primitives::RenderMesh>(scene.get(), Primitives::Mesh::createRectangle(-1, 0, 0, 1)));
    try {
        frame();  // the failure is found and the pass marked broken
    } catch (const BV::Exception&) {
    }
    ASSERT_TRUE(visual->getMaterials().at(0)->getPasses().at(0)->isShaderFailed());
    // The failed draw switched the visual off.
    visual->setEnabled(true);
    const auto pixels = frame();
    int checkers = 0;
    for (unsigned y = 0; y < HEIGHT / 2; ++y)
        for (unsigned x = 0; x < WIDTH / 2; ++x)
            checkers += at(pixels, x, y) == Pixel{255, 0, 255, 255} || at(pixels, x, y) == Pixel{0, 0, 0, 255};
    EXPECT_EQ(checkers, static_cast<int>(WIDTH / 2 * HEIGHT / 2));
    expectNear(at(pixels, 3 * WIDTH / 4, 3 * HEIGHT / 4), PICTURE, "lower right");
    expectNear(at(pixels, WIDTH / 4, 3 * HEIGHT / 4), PICTURE, "lower left");
}

// Inpainting fills each pixel from a ring around it: a picture of one colour with a small
// mark keeps its colour, and the mark is filled in. (It writes no alpha.)
TEST_F(VisualRenderTest, InpaintingFillsAMarkFromItsSurroundings) {
    quad({WIDTH / 2 - 1, HEIGHT / 2 - 1, WIDTH / 2 + 1, HEIGHT / 2 + 1}, {1, 0, 0, 1}, 0);
    scene->addSceneObject("Inpainting")->addComponent(std::make_shared<Components::Inpainting>());
    const auto pixels = frame();
    for (auto [x, y, what] : {std::tuple{WIDTH / 2, HEIGHT / 2, "the mark"}, std::tuple{4u, 4u, "elsewhere"}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(at(pixels, x, y)[c], PICTURE[c], 2) << what << " channel " << c;
}

// ---- lights ----

// Diffuse light from the directional and point lights the renderer hands the shader.
constexpr const char* LIT_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec3 normal;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "uniform mat4 vl_ModelMatrix;\n"
    "varying vec3 worldPosition;\n"
    "varying vec3 worldNormal;\n"
    "void main() {\n"
    "    worldPosition = (vl_ModelMatrix * position).xyz;\n"
    "    worldNormal = normal;\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "struct DirectionalLight { vec3 direction; vec4 color; };\n"
    "struct PointLight { vec3 position; vec4 color; };\n"
    "#ifdef vl_DirectionalLightsCount\n"
    "uniform DirectionalLight vl_DirectionalLights[vl_DirectionalLightsCount];\n"
    "#endif\n"
    "#ifdef vl_PointLightsCount\n"
    "uniform PointLight vl_PointLights[vl_PointLightsCount];\n"
    "#endif\n"
    "varying vec3 worldPosition;\n"
    "varying vec3 worldNormal;\n"
    "void main() {\n"
    "    vec3 n = normalize(worldNormal);\n"
    "    vec3 light = vec3(0.0);\n"
    "#ifdef vl_DirectionalLightsCount\n"
    "    for (int i = 0; i < vl_DirectionalLightsCount; ++i)\n"
    "        light += max(dot(n, -vl_DirectionalLights[i].direction), 0.0) * vl_DirectionalLights[i].color.rgb;\n"
    "#endif\n"
    "#ifdef vl_PointLightsCount\n"
    "    for (int i = 0; i < vl_PointLightsCount; ++i)\n"
    "        light += max(dot(n, normalize(vl_PointLights[i].position - worldPosition)), 0.0) *\n"
    "                 vl_PointLights[i].color.rgb;\n"
    "#endif\n"
    "    gl_FragColor = vec4(clamp(light, 0.0, 1.0), 1.0);\n"
    "}\n"
    "#endif\n";

class LightRenderTest : public VisualRenderTest {
protected:
    // A quad over the whole target facing the camera (+z), in the lit material.
    void litQuad() {
        const float x = ASPECT, y = 1.0f;
        const float vertices[4][6] = {
            {-x, -y, 0, 0, 0, 1}, {x, -y, 0, 0, 0, 1}, {x, y, 0, 0, 0, 1}, {-x, y, 0, 0, 0, 1}};
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout.addAttribute(Primitives::defaultPositionAttribute());
        mesh->layout.addAttribute(Primitives::defaultNormalAttribute());
        mesh->layout.calculateVertexSize();
        mesh->topology = Primitives::Topology::TriangleFan;
        mesh->vertices.resize(sizeof vertices);
        std::memcpy(mesh->vertices.data(), vertices, sizeof vertices);
        mesh->updateAABBox();
        auto object = scene->addSceneObject("Lit");
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass =
            material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), LIT_SHADER));
        pass->setBlendMode(Primitives::BlendMode::Disabled);
        pass->setDepthTest(false);
        visual->addMaterial(material);
    }

    std::shared_ptr<Components::LightSource> light(Components::LightType type, const glm::vec3& position,
                                                   const glm::quat& rotation) {
        auto object = scene->addSceneObject("Light");
        object->getTransform()->setLocalPosition(position);
        object->getTransform()->setLocalRotation(rotation);
        auto light = std::make_shared<Components::LightSource>();
        light->lightType = type;
        object->addComponent(light);
        return light;
    }
};

TEST_F(LightRenderTest, ADirectionalLightBrightensWhatFacesIt) {
    const glm::quat towardsQuad = glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0));  // forward becomes -z
    const glm::quat sideways = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));
    struct Case {
        const char* name;
        glm::quat rotation;
        float intensity;
        glm::vec3 color;
        std::uint32_t layers;
        bool enabled;
        Pixel result;
    };
    const Case cases[] = {
        {"shining on the quad", towardsQuad, 1.0f, {1, 1, 1}, 0xFFFFFFFFu, true, {255, 255, 255, 255}},
        {"half as strong and red", towardsQuad, 0.5f, {1, 0, 0}, 0xFFFFFFFFu, true, {128, 0, 0, 255}},
        {"grazing", sideways, 1.0f, {1, 1, 1}, 0xFFFFFFFFu, true, {0, 0, 0, 255}},
        {"from behind", glm::quat(1, 0, 0, 0), 1.0f, {1, 1, 1}, 0xFFFFFFFFu, true, {0, 0, 0, 255}},
        {"on a layer the quad is not in", towardsQuad, 1.0f, {1, 1, 1}, 0x2u, true, {0, 0, 0, 255}},
        {"disabled", towardsQuad, 1.0f, {1, 1, 1}, 0xFFFFFFFFu, false, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        litQuad();
        auto sun = light(Components::LightType::Directional, glm::vec3(0, 0, 5), c.rotation);
        sun->setIntensity(c.intensity);
        sun->setColor(c.color);
        sun->setRenderLayer(Layer(c.layers));
        sun->setEnabled(c.enabled);
        expectNear(at(frame(), WIDTH / 2, HEIGHT / 2), c.result, "centre");
    }
}

TEST_F(LightRenderTest, APointLightIsBrighterWhereItIsNearlyOverhead) {
    litQuad();
    light(Components::LightType::Point, glm::vec3(-ASPECT, 0, 0.5f), glm::quat(1, 0, 0, 0));
    const auto pixels = frame();
    const Pixel nearLeft = at(pixels, 2, HEIGHT / 2), farRight = at(pixels, WIDTH - 3, HEIGHT / 2);
    EXPECT_GT(nearLeft[0], 230);
    EXPECT_GT(nearLeft[0], farRight[0] + 100);
    EXPECT_GT(farRight[0], 0);
}

// The shadow camera draws the shadow casters into the shadow map before the scene's camera,
// looking along the light (towards the quads), not where its object looks (away from them).
TEST_F(LightRenderTest, TheShadowCameraRendersItsMap) {
    auto caster = quad({WIDTH / 2 - 8, HEIGHT / 2 - 8, WIDTH / 2 + 8, HEIGHT / 2 + 8}, {1, 0, 0, 1}, 0);
    caster->setMeshShadowMode(Components::MeshShadowMode::Caster);
    quad({0, 0, 8, 8}, {0, 1, 0, 1}, 0);  // no caster: only in the scene's picture
    auto sun = light(Components::LightType::Directional, glm::vec3(0, 0, 10),
                     glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
    sun->setShadowTextureSize(32);
    sun->setShadowFrustumSize(4.0f);
    sun->setShadowFrustumNearClipPlane(0.5f);
    sun->setShadowFrustumFarClipPlane(20.0f);
    sun->setCastsShadows(true);
    ASSERT_TRUE(sun->getShadowTargetProvider());
    frame();
    auto* map = dynamic_cast<Rendering::GLTexture*>(
        sun->getShadowTargetProvider()->getRenderTarget()->getNativeTexture().get());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getWidth(), 32u);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, map->getTextureID(), 0);
    std::vector<std::uint8_t> bytes(32 * 32 * 4);
    glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    render->resetStateCache();
    const auto texel = [&](int x, int y) {
        const std::uint8_t* p = &bytes[4 * (y * 32 + x)];
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    expectNear(texel(0, 0), {255, 255, 255, 0}, "cleared corner");
    // The caster, 0.9 of the map's 4 units across, in its middle.
    // Accumulated into the map: colour multiplied, alpha added.
    expectNear(texel(16, 16), {255, 0, 0, 255}, "caster");
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_NE(texel(x, y)[1] == 255 && texel(x, y)[0] == 0, true)
                << "a visual that casts no shadow at " << x << ", " << y;
}

// Casters accumulate into the map from exporter version 68 on, whatever their passes say:
// added up to version 76 (over a map cleared to black), after that colours multiplied (over
// white); earlier lenses draw with their passes' state, the last caster over the first.
TEST_F(LightRenderTest, OverlappingCastersAccumulateByTheLensesExporterVersion) {
    const std::pair<std::int32_t, Pixel> versions[] = {
        {67, {0, 255, 0, 255}}, {68, {255, 255, 0, 255}}, {76, {255, 255, 0, 255}}, {77, {0, 0, 0, 255}}};
    for (const auto& [version, overlap] : versions) {
        SCOPED_TRACE(version);
        newScene();
        scene->setExporterCoreVersion(version);
        for (const auto& [color, order] : {std::pair{glm::vec4(1, 0, 0, 1), 0}, std::pair{glm::vec4(0, 1, 0, 1), 1}})
            quad({WIDTH / 2 - 8, HEIGHT / 2 - 8, WIDTH / 2 + 8, HEIGHT / 2 + 8}, color, order)
                ->setMeshShadowMode(Components::MeshShadowMode::Caster);
        auto sun = light(Components::LightType::Directional, glm::vec3(0, 0, 10),
                         glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
        sun->setShadowTextureSize(32);
        sun->setShadowFrustumSize(4.0f);
        sun->setShadowFrustumNearClipPlane(0.5f);
        sun->setShadowFrustumFarClipPlane(20.0f);
        sun->setCastsShadows(true);
        frame();
        auto* map = dynamic_cast<Rendering::GLTexture*>(
            sun->getShadowTargetProvider()->getRenderTarget()->getNativeTexture().get());
        ASSERT_NE(map, nullptr);
        const auto bytes = readTextureRGBA(map->getTextureID(), 16, 16, 1, 1);
        render->resetStateCache();
        expectNear({bytes[0], bytes[1], bytes[2], bytes[3]}, overlap, "overlap");
    }
}

// A caster darkens the map (cleared to white) by its density; a receiver reads the map at
// its own place as the light sees it (its clip coordinates in the light's view taken to
// the map's texture coordinates) and takes the light's shadow colour where it is dark.
constexpr const char* SHADOW_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "uniform mat4 vl_ModelMatrix;\n"
    "#ifdef vl_ProjectiveShadowsReceiver\n"
    "uniform mat4 vl_ProjectorMatrix;\n"
    "varying vec4 shadowCoordinates;\n"
    "#endif\n"
    "void main() {\n"
    "#ifdef vl_ProjectiveShadowsReceiver\n"
    "    shadowCoordinates = vl_ProjectorMatrix * (vl_ModelMatrix * position);\n"
    "#endif\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "#if defined(vl_ProjectiveShadowsReceiver) || defined(vl_ProjectiveShadowsCaster)\n"
    "uniform vec4 vl_ShadowColor;\n"
    "uniform float vl_ShadowDensity;\n"
    "#endif\n"
    "#ifdef vl_ProjectiveShadowsReceiver\n"
    "uniform sampler2D vl_ShadowTexture;\n"
    "varying vec4 shadowCoordinates;\n"
    "#endif\n"
    "void main() {\n"
    "#ifdef vl_ProjectiveShadowsCaster\n"
    "    gl_FragColor = vec4(vec3(1.0 - vl_ShadowDensity), 1.0);\n"
    "#else\n"
    "    vec4 color = baseColor;\n"
    "#ifdef vl_ProjectiveShadowsReceiver\n"
    "    vec2 inMap = shadowCoordinates.xy / shadowCoordinates.w * 0.5 + 0.5;\n"
    "    float shadow = 1.0 - texture2D(vl_ShadowTexture, inMap).r;\n"
    "    color.rgb = mix(color.rgb, vl_ShadowColor.rgb, shadow * vl_ShadowDensity);\n"
    "#endif\n"
    "    gl_FragColor = color;\n"
    "#endif\n"
    "}\n"
    "#endif\n";

// The caster lies on a layer the scene's camera does not draw, so only its shadow shows:
// in the top-left quarter of a receiver over the whole view, dark where the caster blocks
// the light and lit elsewhere (also where a mirrored shadow would fall).
TEST_F(LightRenderTest, AReceiverIsDarkerWhereACasterBlocksTheLight) {
    struct Case {
        const char* name;
        Components::MeshShadowMode receiverMode;
        bool castsShadows;
        bool shadowed;
        bool casterSeen;  // the scene's camera draws the caster too, over the receiver, plainly
    };
    const Case cases[] = {
        {"receiver under a caster", Components::MeshShadowMode::Receiver, true, true, false},
        {"not a receiver", Components::MeshShadowMode::None, true, false, false},
        {"the light casts no shadow", Components::MeshShadowMode::Receiver, false, false, false},
        {"the caster in view", Components::MeshShadowMode::Receiver, true, true, true},
    };
    const Pixel GREEN{0, 255, 0, 255}, SHADOW{0, 0, 64, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        camera->setRenderLayer(Layer(c.casterSeen ? 0x3u : 0x1u));
        auto shader = std::make_shared<Testing::InlineShaderProvider>(scene.get(), SHADOW_SHADER);
        const auto shaded = [&](std::shared_ptr<Components::BaseMeshVisual> visual, const glm::vec4& color) {
            auto material = std::make_shared<Primitives::Material>(scene.get());
            Primitives::Pass* pass = material->createPass(shader);
            pass->setBlendMode(Primitives::BlendMode::Disabled);
            pass->setDepthTest(false);
            pass->setVec4Parameter(BV::PooledString("baseColor"), color);
            visual->clearMaterials();
            visual->addMaterial(material);
            return visual;
        };
        auto receiver = shaded(quad(WHOLE, {0, 1, 0, 1}, 0, 8.0f), {0, 1, 0, 1});
        receiver->setMeshShadowMode(c.receiverMode);
        auto caster = shaded(quad({0, 0, WIDTH / 2, HEIGHT / 2}, {1, 0, 0, 1}, 0, 2.0f), {1, 0, 0, 1});
        caster->setMeshShadowMode(Components::MeshShadowMode::Caster);
        caster->getOwner()->setLayer(0x2u);
        caster->setRenderOrder(1);
        auto sun = light(Components::LightType::Directional, glm::vec3(0, 0, 10),
                         glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)));
        sun->setShadowTextureSize(64);
        sun->setShadowFrustumSize(2.0f);
        sun->setShadowFrustumNearClipPlane(0.5f);
        sun->setShadowFrustumFarClipPlane(20.0f);
        sun->setShadowColor({0, 0, 0.25f, 1});
        sun->setShadowDensity(1.0f);
        sun->setCastsShadows(c.castsShadows);
        const auto pixels = frame();
        const Pixel RED{255, 0, 0, 255};
        expectNear(at(pixels, WIDTH / 4, HEIGHT / 4),
                   c.casterSeen ? RED
                   : c.shadowed ? SHADOW
                                : GREEN,
                   "behind the caster");
        expectNear(at(pixels, 3 * WIDTH / 4, HEIGHT / 4), GREEN, "beside it");
        expectNear(at(pixels, WIDTH / 4, 3 * HEIGHT / 4), GREEN, "below it");
        expectNear(at(pixels, 3 * WIDTH / 4, 3 * HEIGHT / 4), GREEN, "across");
    }
}

// A rendering space with no name (a scene file may hold any) is drawn through the model
// matrix, like object space.
TEST_F(VisualRenderTest, AnUnnamedRenderingSpaceDrawsLikeObjectSpace) {
    std::vector<Pixel> objectSpace;
    for (int space : {1, 0, 7}) {
        SCOPED_TRACE(space);
        newScene();
        auto visual = quad({8, 4, 24, 20}, {1, 0, 0, 1}, 0);
        visual->getOwner()->getTransform()->setLocalPosition(glm::vec3(0.5f, 0.0f, 5.0f));
        visual->setStoredRenderingSpace(static_cast<Primitives::RenderingSpace>(space));
        const auto pixels = frame();
        if (space == 1) {
            objectSpace = pixels;
            EXPECT_NE(at(pixels, 20, 12), PICTURE) << "the quad, moved by its object";
        } else
            EXPECT_TRUE(pixels == objectSpace);
    }
}

// ---- billboards ----

// The camera circles the billboard, whose object is turned side-on to the first view:
// the quad faces every view all the same.
TEST_F(VisualRenderTest, ABillboardFacesTheCameraFromEveryAngle) {
    for (float degrees : {0.0f, 45.0f, 90.0f, -60.0f, 180.0f}) {
        SCOPED_TRACE(degrees);
        newScene();
        const glm::quat around = glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
        camera->getTransform()->setLocalRotation(around);
        camera->getTransform()->setLocalPosition(around * glm::vec3(0, 0, 10));
        auto object = scene->addSceneObject("Billboard");
        object->getTransform()->setLocalRotation(glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0)));
        auto billboard = std::make_shared<Components::BillboardVisual>();
        object->addComponent(billboard);
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass = material->createPass(flatShader());
        pass->setDepthTest(false);
        pass->setVec4Parameter(BV::PooledString("baseColor"), {1, 0, 0, 1});
        billboard->addMaterial(material);
        const auto pixels = frame();
        // A unit quad in a view two units high: 18 pixels square around the centre.
        for (int dx : {-7, 0, 7})
            expectNear(at(pixels, WIDTH / 2 + dx, HEIGHT / 2), {255, 0, 0, 255}, "on the quad " + std::to_string(dx));
        expectNear(at(pixels, WIDTH / 2 + 12, HEIGHT / 2), PICTURE, "beside the quad");
        expectNear(at(pixels, WIDTH / 2, HEIGHT / 2 - 12), PICTURE, "above the quad");
    }
}

// A grid of no columns (a scene file may hold one) has no extent: nothing is drawn, and
// the frame is drawn all the same.
TEST_F(VisualRenderTest, ABillboardReadWithoutColumnsDrawsNothing) {
    auto billboard = std::make_shared<Components::BillboardVisual>();
    scene->addSceneObject("Billboard")->initComponent(billboard);
    Serialization::BinarySerializer writer;
    writer.begin("proceduralPlane");
    writer.writeInt32("columns", 0);
    writer.writeInt32("rows", 3);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, scene.get());
    billboard->read(&reader);
    billboard->awake();
    auto material = std::make_shared<Primitives::Material>(scene.get());
    Primitives::Pass* pass = material->createPass(flatShader());
    pass->setDepthTest(false);
    pass->setVec4Parameter(BV::PooledString("baseColor"), {1, 0, 0, 1});
    billboard->addMaterial(material);
    const auto pixels = frame();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](const Pixel& p) { return p == PICTURE; }));
}

// ---- images ----

// A main texture of the given size whose pixels nothing reads: the flat colour shows the layout.
class SizeOnlyTexture final : public Resources::TextureProvider {
public:
    SizeOnlyTexture(Scene* scene, std::uint32_t width, std::uint32_t height)
        : TextureProvider(scene), width(width), height(height) {}
    std::string_view getTypeName() const override { return "Provider.TestSizeOnlyTexture"; }
    std::uint32_t getWidth() override { return width; }
    std::uint32_t getHeight() override { return height; }
    BV::Graphics::INativeTexture* acquireInternal() override {
        if (!texture) {
            Rendering::TextureCreationDescriptor descriptor;
            descriptor.width = width;
            descriptor.height = height;
            texture.reset(Rendering::GLTexture::create(descriptor));
        }
        return texture.get();
    }
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void write(Serialization::ISerializationContext*) override {}
    std::uint32_t width, height;
    std::unique_ptr<BV::Graphics::INativeTexture> texture;
};

// An image whose rectangle is the whole view, in each stretch mode, with a 2:1 or 1:2 texture.
TEST_F(VisualRenderTest, AnImageFillsItsRectangleAsItsStretchModeSays) {
    using Components::StretchMode;
    struct Case {
        const char* name;
        StretchMode mode;
        bool wide;
        bool topRow, sideColumn;  // whether the picture reaches the top edge and the side edges
        bool noWidth = false;     // a texture of no width has no aspect: the image lays out as for 1
    };
    const Case cases[] = {
        {"stretch", StretchMode::Stretch, true, true, true},
        {"fit, wide", StretchMode::Fit, true, false, true},
        {"fit, tall", StretchMode::Fit, false, true, false},
        {"fill", StretchMode::Fill, true, true, true},
        {"fit width, tall", StretchMode::FitWidth, false, true, true},
        {"fit height, tall", StretchMode::FitHeight, false, true, false},
        {"fill and cut", StretchMode::FillAndCut, true, true, true},
        {"fill and cut, no width", StretchMode::FillAndCut, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        auto object = scene->addSceneObject("Image");
        object->getTransform()->setLocalPosition(glm::vec3(0, 0, 5));
        auto image = std::make_shared<Components::Image>();
        object->addComponent(image);
        image->setSize({2.0f * ASPECT, 2.0f});
        image->setStretchMode(c.mode);
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass = material->createPass(flatShader());
        pass->setDepthTest(false);
        pass->setVec4Parameter(BV::PooledString("baseColor"), {1, 0, 0, 1});
        auto texture =
            std::make_shared<Primitives::Texture>(scene.get(), std::make_shared<SizeOnlyTexture>(scene.get(),
                                                                                                 c.noWidth ? 0
                                                                                                 : c.wide  ? 64
                                                                                                           : 32,
                                                                                                 c.wide ? 32 : 64));
        pass->setTexture(BV::PooledString("mainTexture"), texture, Primitives::DataType::Texture2D);
        image->addMaterial(material);
        const auto pixels = frame();
        const Pixel RED{255, 0, 0, 255};
        expectNear(at(pixels, WIDTH / 2, HEIGHT / 2), RED, "centre");
        EXPECT_EQ(at(pixels, WIDTH / 2, 0) == RED, c.topRow) << "top row";
        EXPECT_EQ(at(pixels, WIDTH / 2, HEIGHT - 1) == RED, c.topRow) << "bottom row";
        EXPECT_EQ(at(pixels, 0, HEIGHT / 2) == RED, c.sideColumn) << "left column";
        EXPECT_EQ(at(pixels, WIDTH - 1, HEIGHT / 2) == RED, c.sideColumn) << "right column";
    }
}

// A main texture holding `pixels` (RGBA rows, the first row first).
class PixelTexture final : public Resources::TextureProvider {
public:
    PixelTexture(Scene* scene, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels)
        : TextureProvider(scene), width(width), height(height), pixels(std::move(pixels)) {}
    std::string_view getTypeName() const override { return "Provider.TestPixelTexture"; }
    std::uint32_t getWidth() override { return width; }
    std::uint32_t getHeight() override { return height; }
    BV::Graphics::INativeTexture* acquireInternal() override {
        if (!texture) {
            Rendering::TextureCreationDescriptor descriptor;
            descriptor.width = width;
            descriptor.height = height;
            descriptor.data = pixels.data();
            texture.reset(Rendering::GLTexture::create(descriptor));
        }
        return texture.get();
    }
    Resources::LoadStatus getLoadStatus() const override { return Resources::LoadStatus::Loaded; }
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void write(Serialization::ISerializationContext*) override {}
    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;
    std::unique_ptr<BV::Graphics::INativeTexture> texture;
};

// The main texture through the first texture coordinates, the second ones as blue and alpha.
constexpr const char* TWO_UV_SHADER =
    "#version 120\n"
    "varying vec2 uv0;\n"
    "varying vec2 uv1;\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec2 texture0;\n"
    "attribute vec2 texture1;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { uv0 = texture0; uv1 = texture1; gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D mainTexture;\n"
    "void main() { gl_FragColor = vec4(texture2D(mainTexture, uv0).rg, uv1.x, 0.5 + 0.5 * uv1.y); }\n"
    "#endif\n";

// `count` images of one material, each a checker of distinct texels, laid out over the
// view at fractional places, sizes and turns, some flipped, some fitted, so a texel-centre,
// corner, half-pixel or layout difference between the batched and the unbatched draw shows.
// The image numbered `screenSpace` (if any) keeps its quad in the output's device coordinates.
void addImages(Scene& scene, int count, const std::shared_ptr<Resources::ShaderProvider>& shader,
               int screenSpace = -1) {
    std::vector<std::uint8_t> texels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            texels.insert(texels.end(),
                          {static_cast<std::uint8_t>(40 + 60 * x), static_cast<std::uint8_t>(20 + 70 * y), 0, 255});
    auto texture =
        std::make_shared<Primitives::Texture>(&scene, std::make_shared<PixelTexture>(&scene, 4, 4, std::move(texels)));
    auto material = std::make_shared<Primitives::Material>(&scene);
    Primitives::Pass* pass = material->createPass(shader);
    pass->setDepthTest(false);
    pass->setTexture(BV::PooledString("mainTexture"), texture, Primitives::DataType::Texture2D);
    for (int i = 0; i < count; ++i) {
        auto object = scene.addSceneObject("Image");
        const float x = -1.55f + 0.4437f * static_cast<float>(i % 8), y = 0.73f - 0.4871f * static_cast<float>(i / 8);
        object->getTransform()->setLocalPosition(glm::vec3(x, y, 5.0f));
        object->getTransform()->setLocalRotation(
            glm::angleAxis(glm::radians(11.0f * static_cast<float>(i)), glm::vec3(0, 0, 1)));
        auto image = std::make_shared<Components::Image>();
        object->addComponent(image);
        image->setSize({0.31f + 0.013f * static_cast<float>(i % 5), 0.27f + 0.011f * static_cast<float>(i % 3)});
        // Fitting lays the quad out inside the rectangle through the image's internal transform.
        image->setStretchMode(i % 3 == 2 ? Components::StretchMode::Fit : Components::StretchMode::Stretch);
        image->setFlipX(i % 4 == 1);
        if (i == screenSpace)
            image->setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
        image->addMaterial(material);
    }
}

// Batched images draw exactly what they draw one by one: 31 images in three draws of 15,
// 15 and 1 through consecutive ring meshes, a single image through the ordinary path. A
// batch holding a screen-space image, which the batch's world-space draw would misplace, is
// drawn image by image (15 draws, then 1 and 1).
TEST_F(VisualRenderTest, BatchedImagesMatchTheirUnbatchedDrawPixelForPixel) {
    const auto shader = std::make_shared<Testing::InlineShaderProvider>(nullptr, TWO_UV_SHADER);
    struct Case {
        int images;
        std::uint32_t batchedDraws;
        std::size_t ringBatches;  // per frame
        int screenSpace;
    };
    for (const Case& c : {Case{31, 3, 3, -1}, Case{1, 1, 0, -1}, Case{31, 17, 2, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.images << " images, screen space " << c.screenSpace);
        std::vector<Pixel> plain;
        std::uint32_t plainDraws = 0;
        for (bool batching : {false, true}) {
            newScene();
            addImages(*scene, c.images, shader, c.screenSpace);
            setImagePlugin(renderer->getBatcher(), std::make_unique<Rendering::ImageRenderingPlugin>(batching));
            const std::size_t ring = imagePlugin(renderer->getBatcher())->getRingPosition();
            frame();  // the first frame loads what the images show
            BV::Testing::GLCallCounter counter;
            const auto pixels = frame();
            if (!batching) {
                plain = pixels;
                plainDraws = counter.counts().draws();
                continue;
            }
            EXPECT_EQ(plainDraws - counter.counts().draws(), static_cast<std::uint32_t>(c.images) - c.batchedDraws);
            const std::size_t used = 2 * c.ringBatches;  // two frames
            EXPECT_EQ(imagePlugin(renderer->getBatcher())->getRingPosition(),
                      (ring + used) % Rendering::ImageRenderingPlugin::BATCH_SIZE);
            int covered = 0;
            for (unsigned y = 0; y < HEIGHT; ++y)
                for (unsigned x = 0; x < WIDTH; ++x) {
                    covered += at(plain, x, y) != PICTURE;
                    for (int k = 0; k < 4; ++k)
                        ASSERT_NEAR(at(pixels, x, y)[k], at(plain, x, y)[k], 1)
                            << "at " << x << ", " << y << " channel " << k;
                }
            EXPECT_GT(covered, 20 * c.images);  // the images are there
        }
    }
}

// Only the exact text "true" of the experiment switches batching on.
TEST(ImageRenderingPlugin, BatchingFollowsTheExactExperimentValue) {
    const std::pair<const char*, bool> cases[] = {{"true", true}, {"True", false}, {"1", false}, {"", false}};
    for (const auto& [value, on] : cases) {
        Testing::ProvidedExperiments experiments;
        experiments.provider->values[{Rendering::ImageRenderingPlugin::EXPERIMENT, "enable"}] = value;
        EXPECT_EQ(Rendering::ImageRenderingPlugin().isBatching(), on) << '"' << value << '"';
    }
    EXPECT_FALSE(Rendering::ImageRenderingPlugin().isBatching()) << "no provider";
}

// ---- depth setter ----

// A frame whose depth tracker measured `map` (rows from the top of the picture, the
// values times `scale` the distances); the tracker's texture of it carries a vertical flip.
class DepthFrame final : public Infrastructure::ITrackingFrame {
public:
    DepthFrame(const cv::Mat& map, float scale) {
        data.depthTrackerData = std::make_unique<BV::Tracking::Depth::TrackerData>();
        data.depthTrackerData->leftDepth.depthImage = map;
        data.depthTrackerData->leftDepth.depthScale = scale;
    }
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    const BV::TrackingData* getTrackingData() const override { return &data; }

    BV::TrackingData data;
};

// The depth map's top-left quarter is nearer than a depth-tested quad drawn after the
// setter, the rest farther: the quad shows except there, and the setter writes no colour.
// The map stays upright although the tracker's texture of it carries a vertical flip.
// With the guided filter on, the depth texture hands the setter the filter's output, the
// map packed as disparity; its blur reaches a few texels, so the map has 16 a side.
TEST_F(VisualRenderTest, TheDepthSetterWritesTheDepthOfItsMap) {
    struct Case {
        const char* name;
        float scale;
        bool guidedFilter;
        float nearTexel, farTexel;  // the quad is 5 units away
    };
    const Case cases[] = {
        {"distances", 1.0f, false, 2.0f, 8.0f},
        {"scaled distances", 2.0f, false, 1.0f, 4.0f},
        {"packed disparity", 1.0f, true, 2.0f, 8.0f},
        {"scaled packed disparity", 4.0f, true, 0.5f, 2.0f},
    };
    constexpr int SIDE = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        auto setter = std::make_shared<Components::DepthSetter>();
        scene->addSceneObject("Depth")->addComponent(setter);
        setter->setGuidedFilterEnabled(c.guidedFilter);
        quad(WHOLE, {1, 0, 0, 1}, 0, 5.0f, true);
        cv::Mat map(SIDE, SIDE, CV_32FC1, cv::Scalar(c.farTexel));
        map(cv::Rect(0, 0, SIDE / 2, SIDE / 2)).setTo(cv::Scalar(c.nearTexel));
        DepthFrame tracking(map, c.scale);
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&tracking);
        scene->getSystem<Infrastructure::TrackingSystem>()->updateTrackingDataConsumers();
        // The frame's tracking data, and with it the map's scale, lasts until the frame ends.
        const auto pixels = frame();
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        EXPECT_EQ(setter->getDepthTextureProvider()->hasGuidedFilter(), c.guidedFilter);
        expectNear(at(pixels, WIDTH / 4, HEIGHT / 4), PICTURE, "top left: the map is nearer");
        for (auto [x, y] : {std::pair{3 * WIDTH / 4, HEIGHT / 4}, std::pair{WIDTH / 4, 3 * HEIGHT / 4},
                            std::pair{3 * WIDTH / 4, 3 * HEIGHT / 4}})
            expectNear(at(pixels, x, y), {255, 0, 0, 255}, "the map is farther at " + std::to_string(x));
    }
}

// Before any depth map the setter draws nothing; the quad shows everywhere.
TEST_F(VisualRenderTest, TheDepthSetterWaitsForItsFirstMap) {
    scene->addSceneObject("Depth")->addComponent(std::make_shared<Components::DepthSetter>());
    quad(WHOLE, {1, 0, 0, 1}, 0, 5.0f, true);
    expectNear(at(frame(), WIDTH / 4, HEIGHT / 4), {255, 0, 0, 255}, "top left");
}

// The map reaches the GPU as one half-float channel, rows packed from a padded
// stride, each texel the map's value (exact here: every value fits a half float).
TEST_F(VisualRenderTest, TheDepthTextureHoldsTheMapInOneHalfFloatChannel) {
    auto setter = std::make_shared<Components::DepthSetter>();
    scene->addSceneObject("Depth")->addComponent(setter);
    // 3 x 2 texels in rows of 4 floats; the fourth float of a row is padding.
    float padded[] = {0.5f, 1000.0f, -2.25f, 99.0f, 6.103515625e-5f, 7.0f, 0.125f, 99.0f};
    DepthFrame tracking(cv::Mat(2, 3, CV_32FC1, padded, 4 * sizeof(float)), 1.0f);
    scene->getSystem<Infrastructure::TrackingSystem>()->update(&tracking);
    scene->getSystem<Infrastructure::TrackingSystem>()->updateTrackingDataConsumers();
    auto* native = setter->getDepthTextureProvider()->acquireInternal();
    ASSERT_NE(native, nullptr);
    auto engine = native->getEngineTexture();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->getWidth(), 3);
    EXPECT_EQ(engine->getHeight(), 2);
    glBindTexture(GL_TEXTURE_2D, engine->getId());
    GLint internalFormat = 0, minFilter = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    std::vector<float> texels(6, -1.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    BV::GLRenderContext::getCurrent()->resetStateCache();
    EXPECT_EQ(internalFormat, GL_R16F);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(texels, (std::vector<float>{0.5f, 1000.0f, -2.25f, 6.103515625e-5f, 7.0f, 0.125f}));
    // The texture's transform is the tracker's vertical flip, handed on as it came.
    EXPECT_EQ(setter->getDepthTextureProvider()->getTransform(),
              glm::mat3(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f));
}

// ---- liquify ----

// A stripe beside the point moves towards it under a positive strength (intensity above
// 1) and stays where it is with intensity 1; beyond the radius nothing moves.
TEST_F(VisualRenderTest, ALiquifyPointPullsThePictureTowardsItsCentre) {
    struct Case {
        const char* name;
        float intensity;
        bool vertical;  // a stripe to the right of the point, else one below it
        bool pulled;
    };
    const Case cases[] = {
        {"right, pulled", 3.0f, true, true},
        {"below, pulled", 3.0f, false, true},
        {"intensity 1", 1.0f, true, false},
    };
    // Six to twelve pixels from the centre; the radius is one unit, 18 pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        const int cx = WIDTH / 2, cy = HEIGHT / 2;
        quad(c.vertical ? glm::vec4(cx + 6, 0, cx + 12, HEIGHT) : glm::vec4(0, cy + 6, WIDTH, cy + 12), {1, 0, 0, 1},
             0);
        quad({0, 0, 4, 4}, {0, 1, 0, 1}, 0);  // far from the point
        auto object = scene->addSceneObject("Liquify");
        object->getTransform()->setLocalPosition(glm::vec3(0, 0, 5));
        auto liquify = std::make_shared<Components::LiquifyVisual>();
        object->addComponent(liquify);
        liquify->setRenderOrder(1);
        liquify->setRadius(1.0f);
        liquify->setIntensity(c.intensity);
        const auto pixels = frame();
        const auto probe = [&](int offset) {
            return c.vertical ? at(pixels, cx + offset, cy) : at(pixels, cx, cy + offset);
        };
        const Pixel RED{255, 0, 0, 255};
        expectNear(probe(3), c.pulled ? RED : PICTURE, "between the point and the stripe");
        expectNear(probe(9), c.pulled ? PICTURE : RED, "where the stripe was");
        expectNear(at(pixels, 1, 1), {0, 255, 0, 255}, "beyond the radius");
        expectNear(probe(-6), PICTURE, "the other side");
    }
}

// ---- face stretch ----

// One tracked face, its model posed 40 pixels per unit around the output's centre.
constexpr float POSE_SCALE = 40.0f;
constexpr float MOVE_PIXELS = 6.0f;

class StretchFaceFrame final : public Infrastructure::ITrackingFrame {
public:
    StretchFaceFrame() {
        face.size = {static_cast<int>(WIDTH), static_cast<int>(HEIGHT)};
        face.points.assign(93, glm::vec2(WIDTH / 2.0f, HEIGHT / 2.0f));
        auto& pose = face.candideData.transform;
        pose.at(0, 0) = pose.at(1, 1) = pose.at(2, 2) = POSE_SCALE;
        pose.at(0, 3) = WIDTH / 2.0f;
        pose.at(1, 3) = HEIGHT / 2.0f;
    }
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 1; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return 1; }
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override { return i == 0 ? &face : nullptr; }
    BV::Landmarks face;
};

// The steering vertices: the face model's vertex nearest the centre, which moves, and
// four held ones about ten pixels from it.
std::vector<std::int32_t> steeringVertices(const StretchFaceFrame& tracking) {
    BV::Candide model(true);
    tracking.face.setCandideWithParams(&model);
    const std::vector<glm::vec2> projected = model.getOrthogonalProjection();
    const glm::vec2 centre(WIDTH / 2.0f, HEIGHT / 2.0f);
    const auto nearest = [&](glm::vec2 to) {
        std::size_t best = 0;
        for (std::size_t v = 1; v < projected.size(); ++v)
            if (glm::distance(projected[v], to) < glm::distance(projected[best], to))
                best = v;
        return static_cast<std::int32_t>(best);
    };
    std::vector<std::int32_t> steering{nearest(centre)};
    for (glm::vec2 offset : {glm::vec2(10, 0), glm::vec2(-10, 0), glm::vec2(0, 10), glm::vec2(0, -10)})
        if (const std::int32_t v = nearest(centre + offset); v != steering.front())
            steering.push_back(v);
    return steering;
}

// A face-stretch visual whose feature moves the first steering vertex MOVE_PIXELS to the
// right at weight 1 and holds the others.
std::shared_ptr<Components::FaceStretchVisual> addStretch(Scene& scene, const std::vector<std::int32_t>& steering,
                                                          float weight, std::int32_t order) {
    auto stretch = std::make_shared<Components::FaceStretchVisual>(BV::uid());
    scene.addSceneObject("Stretch")->addComponent(stretch);
    stretch->setRenderOrder(order);
    std::vector<BV::StretchPoint> points;
    for (std::size_t k = 0; k < steering.size(); ++k) {
        BV::StretchPoint point;
        point.vertexIndex = steering[k];
        point.weight = 1.0f;
        point.shift = k == 0 ? glm::vec3(MOVE_PIXELS / POSE_SCALE, 0, 0) : glm::vec3(0.0f);
        points.push_back(point);
    }
    stretch->addOrReplaceFeature("Nose", points, weight);
    stretch->updateCandide();
    return stretch;
}

// The picture read at `ndc` from the undeformed frame (nearest pixel, y up).
Pixel readAt(const std::vector<Pixel>& pixels, glm::vec2 ndc) {
    const int x = std::clamp(static_cast<int>(std::floor((ndc.x + 1) * 0.5f * WIDTH)), 0, int(WIDTH) - 1);
    const int y = std::clamp(static_cast<int>(std::floor((1 - ndc.y) * 0.5f * HEIGHT)), 0, int(HEIGHT) - 1);
    return pixels.at(static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x));
}

glm::vec2 pixelCentre(unsigned x, unsigned y) { return {(x + 0.5f) / WIDTH * 2 - 1, 1 - (y + 0.5f) / HEIGHT * 2}; }

// The picture at `ndc` when half a pixel either way reads the same; none near an edge,
// where the sampler's rounding decides.
std::optional<Pixel> unambiguousAt(const std::vector<Pixel>& pixels, glm::vec2 ndc) {
    const glm::vec2 pixel(2.0f / WIDTH, 2.0f / HEIGHT);
    const Pixel value = readAt(pixels, ndc);
    if (readAt(pixels, ndc - 0.5f * pixel) != value || readAt(pixels, ndc + 0.5f * pixel) != value)
        return std::nullopt;
    return value;
}

// The face-stretch shift at `ndc`, interpolated across the triangle of the plug-in's grid
// cell that holds it, in device coordinates.
glm::vec2 gridShift(const Rendering::FaceStretchRenderingPlugin& plugin, glm::vec2 ndc) {
    const auto& grid = plugin.getGridVertices();
    const int columns = plugin.getColumns(), rows = plugin.getRows();
    const auto vertex = [&](int i, int j) { return grid[static_cast<std::size_t>(i * (columns + 1) + j)]; };
    const float cx = std::clamp((ndc.x + 1) / 2, 0.0f, 1.0f) * columns;
    const float cy = std::clamp((1 - ndc.y) / 2, 0.0f, 1.0f) * rows;
    const int j = std::min(int(cx), columns - 1), i = std::min(int(cy), rows - 1);
    const float u = cx - j, w = cy - i;
    const glm::vec4 a = vertex(i, j), b = vertex(i, j + 1), c = vertex(i + 1, j), d = vertex(i + 1, j + 1);
    return u + w <= 1 ? glm::vec2(a.z, a.w) + u * glm::vec2(b.z - a.z, b.w - a.w) + w * glm::vec2(c.z - a.z, c.w - a.w)
                      : glm::vec2(d.z, d.w) + (1 - u) * glm::vec2(c.z - d.z, c.w - d.w) +
                            (1 - w) * glm::vec2(b.z - d.z, b.w - d.w);
}

// Where a liquify point of the orthographic test camera reads the picture for `ndc`: pushed
// from its centre by the strength (intensity − 1) / 2 times the squared falloff within its
// radius, distances taken in the point's plane (world units).
glm::vec2 liquified(glm::vec2 ndc, glm::vec2 centre, float radius, float intensity) {
    const glm::vec2 world(ndc.x * ASPECT, ndc.y);
    const float d2 = glm::dot(world - centre, world - centre), r2 = radius * radius;
    if (d2 >= r2)
        return ndc;
    const float falloff = 1 - d2 / r2;
    return ndc + (ndc - glm::vec2(centre.x / ASPECT, centre.y)) * (intensity - 1) * 0.5f * falloff * falloff;
}

// Face stretch moves the face's centre vertex 6 pixels to the right, with vertices around
// it held: the warped frame is the undeformed one read through the plug-in's grid
// (positions plus shifts, interpolated across each triangle), and the same face without
// deformation leaves every pixel as it was.
TEST_F(VisualRenderTest, FaceStretchWarpsThePictureThroughItsGrid) {
    BV::Testing::registerFaceCoreResources();
    StretchFaceFrame tracking;
    const std::vector<std::int32_t> steering = steeringVertices(tracking);
    std::vector<Pixel> plain;
    for (float weight : {0.0f, 1.0f}) {
        SCOPED_TRACE(weight);
        newScene();
        // Vertical stripes four pixels wide, two colours, under the warp.
        for (unsigned x = 0; x < WIDTH; x += 8)
            quad(glm::vec4(x, 0, x + 4, HEIGHT), {1, 0, 0, 1}, 0);
        addStretch(*scene, steering, weight, 1);
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&tracking);
        const auto pixels = frame();
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        if (weight == 0.0f) {
            plain = pixels;
            continue;
        }
        const auto* plugin = faceStretchPlugin(renderer->getBatcher());
        ASSERT_EQ(plugin->getColumns(), 46);
        ASSERT_EQ(plugin->getRows(), 26);
        for (const glm::vec4& v : plugin->getGridVertices())
            ASSERT_TRUE(std::isfinite(v.z) && std::isfinite(v.w));
        int compared = 0, moved = 0;
        for (unsigned y = 0; y < HEIGHT; ++y)
            for (unsigned x = 0; x < WIDTH; ++x) {
                const glm::vec2 ndc = pixelCentre(x, y);
                const glm::vec2 source = ndc + gridShift(*plugin, ndc);
                // Pixels read near a stripe's edge depend on the sampler's rounding.
                const auto expected = unambiguousAt(plain, source);
                if (!expected)
                    continue;
                const Pixel& want = *expected;
                ++compared;
                moved += want != at(plain, x, y);
                expectNear(at(pixels, x, y), want, "at " + std::to_string(x) + ", " + std::to_string(y));
            }
        EXPECT_GT(compared, int(WIDTH * HEIGHT) / 2);
        EXPECT_GT(moved, 8);  // the warp is visible
        // The borders stay where they were.
        for (unsigned y = 0; y < HEIGHT; ++y)
            expectNear(at(pixels, 0, y), at(plain, 0, y), "left border");
    }
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x)
            ASSERT_EQ(at(plain, x, y), (x % 8 < 4 ? Pixel{255, 0, 0, 255} : PICTURE)) << x << ", " << y;
}

// Four face-stretch visuals of one render order are one batch: the processors grow to four,
// the warp takes the points of all of them, and every visual takes the plug-in's material.
TEST_F(VisualRenderTest, AllFaceStretchVisualsOfABatchShareOneWarp) {
    BV::Testing::registerFaceCoreResources();
    StretchFaceFrame tracking;
    const std::vector<std::int32_t> steering = steeringVertices(tracking);
    quad(WHOLE, {1, 0, 0, 1}, 0);
    std::vector<std::shared_ptr<Components::FaceStretchVisual>> stretches;
    for (int i = 0; i < 4; ++i)
        stretches.push_back(addStretch(*scene, steering, 1.0f, 1));
    scene->getSystem<Infrastructure::TrackingSystem>()->update(&tracking);
    frame();
    scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
    const auto* plugin = faceStretchPlugin(renderer->getBatcher());
    EXPECT_EQ(plugin->getProcessorCapacity(), 4u);
    EXPECT_EQ(plugin->getMergedPointCount(), 4 * steering.size());
    for (const auto& stretch : stretches) {
        ASSERT_EQ(stretch->getMaterials().size(), 1u);
        EXPECT_EQ(stretch->getMaterials()[0]->getName(), Rendering::FaceStretchRenderingPlugin::MATERIAL_NAME);
    }
}

// Face stretch and liquify of one lens (exported by core version 120) combine in either
// order: away from the liquify point the picture is the face stretch's alone, at the point
// liquify moves it further. A face stretch without a grid (its face has no frame size)
// leaves the liquify point to draw alone, as the liquify plug-in draws it.
TEST_F(VisualRenderTest, FaceStretchAndLiquifyCombineInEitherOrder) {
    BV::Testing::registerFaceCoreResources();
    StretchFaceFrame tracking;
    const std::vector<std::int32_t> steering = steeringVertices(tracking);
    struct Case {
        const char* name;
        bool stretch, liquify, gridless;
        std::int32_t stretchOrder, liquifyOrder;
        // The stripes in the camera's picture instead of drawn quads: the plug-ins draw first.
        bool stripedPicture = false;
    };
    const auto draw = [&](const Case& c) {
        newScene();
        scene->setExporterCoreVersion(120);
        std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4);
        for (std::size_t i = 0; i < WIDTH * HEIGHT; ++i) {
            const bool stripe = c.stripedPicture && i % WIDTH % 8 < 4;
            for (int k = 0; k < 4; ++k)
                bytes[4 * i + k] = stripe ? (k % 3 ? 0 : 255) : static_cast<std::uint8_t>(PICTURE[k]);
        }
        picture->texture->update(bytes.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
        for (unsigned x = 0; !c.stripedPicture && x < WIDTH; x += 8)
            quad(glm::vec4(x, 0, x + 4, HEIGHT), {1, 0, 0, 1}, 0);
        if (c.stretch)
            addStretch(*scene, steering, 1.0f, c.stretchOrder);
        if (c.liquify) {
            auto object = scene->addSceneObject("Liquify");
            object->getTransform()->setLocalPosition(glm::vec3(0.3f, 0.3f, 5));
            auto liquify = std::make_shared<Components::LiquifyVisual>();
            object->addComponent(liquify);
            liquify->setRenderOrder(c.liquifyOrder);
            liquify->setRadius(0.5f);
            liquify->setIntensity(3.0f);
        }
        StretchFaceFrame frameTracking = tracking;
        if (c.gridless)
            frameTracking.face.size = {0, 0};
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frameTracking);
        auto pixels = frame();
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        return pixels;
    };
    const auto stretchOnly = draw({"stretch", true, false, false, 1, 0});
    const auto liquifyOnly = draw({"liquify", false, true, false, 0, 1});
    // The point's reach, 0.5 units (nine pixels) around (0.3, 0.3), right of and above the
    // centre, and a few pixels more: with liquify first it acts where the face stretch moves
    // a pixel's reading place into its reach.
    const auto nearPoint = [](unsigned x, unsigned y) {
        const float px = WIDTH / 2.0f + 0.3f * HEIGHT / 2, py = HEIGHT / 2.0f - 0.3f * HEIGHT / 2;
        return std::fabs(x + 0.5f - px) < 13 && std::fabs(y + 0.5f - py) < 13;
    };
    for (const Case& c : {Case{"face stretch, then liquify", true, true, false, 1, 2},
                          Case{"liquify, then face stretch", true, true, false, 2, 1}}) {
        SCOPED_TRACE(c.name);
        const auto both = draw(c);
        int differ = 0;
        for (unsigned y = 0; y < HEIGHT; ++y)
            for (unsigned x = 0; x < WIDTH; ++x) {
                if (!nearPoint(x, y))
                    expectNear(at(both, x, y), at(stretchOnly, x, y),
                               "away from the point, at " + std::to_string(x) + ", " + std::to_string(y));
                else
                    differ += at(both, x, y) != at(stretchOnly, x, y);
            }
        EXPECT_GT(differ, 4) << "liquify acts at its point";
    }
    // Against the CPU composition of both warps over the undeformed picture P: face stretch
    // then liquify reads P at L(x) + s(L(x)), liquify then face stretch at L(x + s(x)). The
    // GPU reads the face-stretched picture S(y) = P(y + s(y)) as drawn, at L(x), or at
    // L(x + s(x)) − s(x) taking s as constant over that short way: pixels are compared where
    // P at the composed place and S at that place agree clearly.
    const auto plain = draw({"neither", false, false, false, 0, 0});
    const auto liquify = [](glm::vec2 ndc) { return liquified(ndc, {0.3f, 0.3f}, 0.5f, 3.0f); };
    {
        SCOPED_TRACE("liquify alone against its CPU warp");
        for (unsigned y = 0; y < HEIGHT; ++y)
            for (unsigned x = 0; x < WIDTH; ++x)
                if (const auto expected = unambiguousAt(plain, liquify(pixelCentre(x, y))))
                    expectNear(at(liquifyOnly, x, y), *expected, "at " + std::to_string(x) + ", " + std::to_string(y));
    }
    for (bool stretchFirst : {true, false}) {
        SCOPED_TRACE(stretchFirst ? "composed, face stretch first" : "composed, liquify first");
        const auto both = draw({"both", true, true, false, stretchFirst ? 1 : 2, stretchFirst ? 2 : 1});
        const auto* plugin = faceStretchPlugin(renderer->getBatcher());
        ASSERT_GT(plugin->getColumns(), 0);
        int compared = 0, stretched = 0;
        for (unsigned y = 0; y < HEIGHT; ++y)
            for (unsigned x = 0; x < WIDTH; ++x) {
                if (!nearPoint(x, y))
                    continue;
                const glm::vec2 ndc = pixelCentre(x, y);
                glm::vec2 composed, onStretched;
                if (stretchFirst) {
                    onStretched = liquify(ndc);
                    composed = onStretched + gridShift(*plugin, onStretched);
                } else {
                    const glm::vec2 shift = gridShift(*plugin, ndc);
                    composed = liquify(ndc + shift);
                    onStretched = composed - shift;
                }
                const auto expected = unambiguousAt(plain, composed);
                const auto drawn = unambiguousAt(stretchOnly, onStretched);
                if (!expected || !drawn || *expected != *drawn)
                    continue;
                ++compared;
                stretched += *expected != readAt(plain, liquify(ndc));
                expectNear(at(both, x, y), *expected, "at " + std::to_string(x) + ", " + std::to_string(y));
            }
        EXPECT_GT(compared, 200);
        EXPECT_GT(stretched, 8) << "the face stretch shows inside the liquify point's reach";
    }
    {
        // The liquify draws read what the face stretch drew in the same batch, not the camera's picture.
        SCOPED_TRACE("face stretch, then liquify, over the camera's picture");
        const auto drawn = draw({"both", true, true, false, 1, 2});
        const auto overPicture = draw({"both over the picture", true, true, false, 1, 2, true});
        for (unsigned y = 0; y < HEIGHT; ++y)
            for (unsigned x = 0; x < WIDTH; ++x)
                expectNear(at(overPicture, x, y), at(drawn, x, y),
                           "at " + std::to_string(x) + ", " + std::to_string(y));
    }
    SCOPED_TRACE("no face-stretch grid");
    const auto alone = draw({"gridless", true, true, true, 1, 2});
    for (unsigned y = 0; y < HEIGHT; ++y)
        for (unsigned x = 0; x < WIDTH; ++x)
            expectNear(at(alone, x, y), at(liquifyOnly, x, y), "liquify alone");
}

// ---- particles ----

// A particle file made by the kit's writer: the emitter "sparks" makes 50 particles a
// second, two units across and standing still, in a material without texture stages,
// which draws the kit's vertex colour (white).
std::shared_ptr<Primitives::ParticlesAsset> untexturedSparks() {
    using namespace Platform::ParticleKit;
    ParticleFileContents contents;
    contents.header.fileIdentity = 9;
    contents.materials = {Builders::material(3, {})};
    contents.root.children = {Builders::emitterEntry("sparks", {Builders::particleType("spark", 50, 1, 3, {})})};
    return std::make_shared<Primitives::ParticlesAsset>(
        nullptr, std::make_shared<Testing::BytesParticlesProvider>(writeParticleFile(contents), "fx/sparks.ptc"));
}

// The emitter at its object's place and a quarter of its size (half a unit, nine pixels
// across), after half a second.
TEST_F(VisualRenderTest, AParticleEmitterDrawsItsParticlesAtItsObject) {
    BV::TimeMachine saved = *BV::TimeMachine::Instance();
    struct RestoreTime {
        BV::TimeMachine& saved;
        ~RestoreTime() { *BV::TimeMachine::Instance() = saved; }
    } restore{saved};
    BV::Randomizer::ReproducibleGeneratorScope random{
        BV::Randomizer::setReproducibleGeneratorInternal(std::make_shared<std::mt19937>(5))};
    struct Case {
        const char* name;
        float x;  // world units; the view is 2 * ASPECT across
        bool playing;
    };
    const Case cases[] = {{"in the middle", 0.0f, true}, {"to the right", 1.0f, true}, {"stopped", 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        camera->setFar(12.0f);  // particles mirrored in depth would lie beyond it
        auto object = scene->addSceneObject("Particles");
        object->getTransform()->setLocalPosition(glm::vec3(c.x, 0, 5));
        object->getTransform()->setLocalScale(glm::vec3(0.25f));
        auto particles = std::make_shared<Components::ParticlesVisual>();
        particles->setParticles(untexturedSparks());
        particles->setEmitter("sparks");
        object->addComponent(particles);
        particles->onStart();
        ASSERT_NE(particles->getEmitterId(), 0);
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene->getTime()->reset(true);
        scene->getTime()->update();
        if (c.playing)
            particles->play(false);
        BV::TimeMachine::Instance()->lastFrameTime += 0.5;
        scene->getTime()->update();
        particles->onUpdate();
        const auto pixels = frame();
        const int px = static_cast<int>((c.x / ASPECT + 1.0f) * WIDTH / 2);
        const Pixel SPARK{255, 255, 255, 255};
        expectNear(at(pixels, px, HEIGHT / 2), c.playing ? SPARK : PICTURE, "at the emitter");
        expectNear(at(pixels, px + 8, HEIGHT / 2), PICTURE, "beside the particles");
        expectNear(at(pixels, c.x > 0 ? 4 : WIDTH - 4, HEIGHT / 2), PICTURE, "far away");
    }
}

// Content replayed without its particle visual's component: the handler loads the emitter
// itself and draws it at the object only while it plays and has particles (paused right
// after its load it has none), from one mesh of the emitter's one vertex format. A material
// of six stages hands out states past the pass's four texture slots: said once, not drawn
// into a slot that is not there.
TEST_F(VisualRenderTest, ReplayedParticlesDrawFromTheHandlersOwnEmitter) {
    using State = Components::ParticlesVisual::PlayingState;
    BV::TimeMachine saved = *BV::TimeMachine::Instance();
    struct RestoreTime {
        BV::TimeMachine& saved;
        ~RestoreTime() { *BV::TimeMachine::Instance() = saved; }
    } restore{saved};
    BV::Randomizer::ReproducibleGeneratorScope random{
        BV::Randomizer::setReproducibleGeneratorInternal(std::make_shared<std::mt19937>(5))};
    using namespace Platform::ParticleKit;
    QuorTesting::TempFolder folder;
    std::vector<unsigned char> white(4 * 4 * 4, 255);
    BV::ImageFileWriter::writePng(
        folder.file("a.png"),
        BV::ImageFileWriter::Pixels{white.data(), 4, 4, 16, BV::ImageFileWriter::PixelOrder::RGBA}, 1);
    ParticleFileContents sixStages;
    sixStages.header.fileIdentity = 12;
    sixStages.header.atlases = {{"a.png", {4, 4}}};
    sixStages.materials = {Builders::material(4, std::vector<Track>(6, Builders::materialTrack(0, 0)))};
    sixStages.root.children = {Builders::emitterEntry(
        "sparks", {Builders::particleType("spark", 50, 1, 4, std::vector<std::string>(6, "a.png"))})};
    const auto sixStageSparks = std::make_shared<Primitives::ParticlesAsset>(
        nullptr,
        std::make_shared<Testing::BytesParticlesProvider>(writeParticleFile(sixStages), folder.file("six.ptc")));
    const struct {
        const char* name;
        std::shared_ptr<Primitives::ParticlesAsset> particles;
        State state;
        std::optional<bool> drawn;  // none: its atlas may still be loading
    } cases[] = {{"playing", untexturedSparks(), State::Started, true},
                 {"paused", untexturedSparks(), State::Paused, false},
                 {"stopped", untexturedSparks(), State::Stopped, false},
                 {"six stages", sixStageSparks, State::Started, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newScene();
        camera->setFar(12.0f);
        auto object = scene->addSceneObject("Particles");
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        object->getTransform()->setLocalScale(glm::vec3(0.25f));
        auto particles = std::make_shared<Components::ParticlesVisual>();
        particles->setParticles(c.particles);
        particles->setEmitter("sparks");
        object->addComponent(particles);
        particles->playingState = c.state;
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene->getTime()->reset(true);
        scene->getTime()->update();
        BV::TimeMachine::Instance()->lastFrameTime += 0.5;
        scene->getTime()->update();

        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        scene->updateCameraAndBackgroundTexture(picture, picture);
        renderer->setInputResolution({WIDTH, HEIGHT});
        BV::Testing::LogCapture log;
        capture->beginRender();
        Rendering::FlatVisualId particleVisual;
        {
            struct End {
                Rendering::FlatCapture& capture;
                ~End() { capture.endRender(); }
            } end{*capture};
            auto& visuals = capture->getRenderArgs().source->visuals;
            for (std::size_t i = 0; i < visuals.size(); ++i)
                if (visuals[i].handlerType == Rendering::VisualHandlerType::ParticlesVisual) {
                    visuals[i].visual = nullptr;  // replayed
                    particleVisual = Rendering::FlatVisualId(static_cast<std::uint32_t>(i));
                }
            ASSERT_FALSE(particleVisual.isNone());
            renderer->renderScene(capture->getRenderArgs());
            EXPECT_EQ(
                Rendering::ParticlesVisualHandler::formatMeshCount(*flat, visuals[particleVisual.index()].handlerIndex),
                c.state == State::Started ? 1u : 0u)
                << "a mesh only for what was drawn";
        }
        const auto pixels = output();
        if (c.drawn)
            expectNear(at(pixels, WIDTH / 2, HEIGHT / 2), *c.drawn ? Pixel{255, 255, 255, 255} : PICTURE,
                       "at the emitter");
        expectNear(at(pixels, WIDTH / 2 + 8, HEIGHT / 2), PICTURE, "beside the particles");
        EXPECT_EQ(log.count("past the 4 slots"), c.particles == sixStageSparks ? 1u : 0u);
        EXPECT_EQ(particles->getEmitterId(), 0) << "the component loaded nothing";
    }
}

// A live visual draws from the handler's mesh for its emitter's vertex format, set as its
// render mesh's provider in place of the component's placeholder and kept from frame to
// frame (one mesh, not rebuilt).
TEST_F(VisualRenderTest, ALiveVisualKeepsTheHandlersMeshForItsVertexFormat) {
    BV::TimeMachine saved = *BV::TimeMachine::Instance();
    struct RestoreTime {
        BV::TimeMachine& saved;
        ~RestoreTime() { *BV::TimeMachine::Instance() = saved; }
    } restore{saved};
    BV::Randomizer::ReproducibleGeneratorScope random{
        BV::Randomizer::setReproducibleGeneratorInternal(std::make_shared<std::mt19937>(5))};
    camera->setFar(12.0f);
    auto object = scene->addSceneObject("Particles");
    object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
    object->getTransform()->setLocalScale(glm::vec3(0.25f));
    auto particles = std::make_shared<Components::ParticlesVisual>();
    particles->setParticles(untexturedSparks());
    particles->setEmitter("sparks");
    object->addComponent(particles);
    particles->onStart();
    const auto placeholder = particles->getRenderMesh()->getProvider();
    BV::TimeMachine::Instance()->lastFrameTime = 100.0;
    scene->getTime()->reset(true);
    scene->getTime()->update();
    particles->play(false);
    std::shared_ptr<Resources::RenderObjectProvider> drawnFrom;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        BV::TimeMachine::Instance()->lastFrameTime += 0.25;
        scene->getTime()->update();
        particles->onUpdate();
        const auto pixels = frame();
        expectNear(at(pixels, WIDTH / 2, HEIGHT / 2), Pixel{255, 255, 255, 255}, "at the emitter");
        const auto provider = particles->getRenderMesh()->getProvider();
        EXPECT_NE(provider, placeholder);
        if (drawnFrom) {
            EXPECT_EQ(provider, drawnFrom) << "the same mesh every frame";
        }
        drawnFrom = provider;
        EXPECT_EQ(Rendering::ParticlesVisualHandler::formatMeshCount(*flat, 0), 1u);
    }
}

}  // namespace
