// Visuals of the component family drawn by the OpenGL renderer over a camera picture:
// a camera into a render-target provider, each visual probed by its pixels.

#include "Src/Common/TextureWithTransform.h"
#include "Src/Diorel/Components/BaseMeshVisual.h"
#include "Src/Diorel/Components/Camera.h"
#include "Src/Diorel/Components/ClearScreen.h"
#include "Src/Diorel/Components/PostEffectVisual.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Resources/RenderTargetProvider.h"
#include "Src/Diorel/SceneObject.h"
#include "Src/Diorel/Transform.h"
#include "Src/Diorel/tests/SceneTestSupport.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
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
        newScene();
    }
    void TearDown() override {
        capture.reset();
        flat.reset();
        scene.reset();
        picture.reset();
        GLBackendTest::TearDown();
    }

    // A scene with an orthographic camera two units high at z = 10 looking down -z.
    void newScene() {
        capture.reset();
        flat.reset();
        scene = Testing::makeScene();
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        auto cameraObject = scene->addSceneObject("Camera");
        cameraObject->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
        camera = std::make_shared<Components::Camera>();
        cameraObject->addComponent(camera);
        camera->setCameraType(Components::CameraType::Orthographic);
        camera->setSize(2.0f);
        camera->setAspect(ASPECT);
        camera->setNear(0.5f);
        camera->setFar(20.0f);
        camera->setRenderTarget(output);
        camera->setClearColorOption(Components::ClearColorOption::Background);
        target->setCamera(camera);
    }

    // A flat-coloured quad over the rectangle (left, top, right, bottom) in output pixels,
    // `depth` units in front of the camera.
    std::shared_ptr<Components::BaseMeshVisual> quad(const glm::vec4& rect, const glm::vec4& color, std::int32_t order,
                                                     float depth = 5.0f, bool depthTest = false) {
        const auto worldX = [](float px) { return (px / WIDTH * 2.0f - 1.0f) * ASPECT; };
        const auto worldY = [](float py) { return 1.0f - py / HEIGHT * 2.0f; };
        const float l = worldX(rect.x), t = worldY(rect.y), r = worldX(rect.z), b = worldY(rect.w);
        const float corners[12] = {l, b, 0, r, b, 0, r, t, 0, l, t, 0};
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
        mesh->topology = Primitives::Topology::TriangleFan;
        mesh->vertices.resize(sizeof corners);
        std::memcpy(mesh->vertices.data(), corners, sizeof corners);
        mesh->updateAABBox();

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
        renderer->setInputResolution({WIDTH, HEIGHT});
        capture->beginRender();
        {
            struct End {
                Rendering::FlatCapture& capture;
                ~End() { capture.endRender(); }
            } end{*capture};
            renderer->renderScene(capture->getRenderArgs());
        }
        return output();
    }

    // The output's pixels, top row first.
    std::vector<Pixel> output() {
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return std::vector<Pixel>(WIDTH * HEIGHT);
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->getTextureID(), 0);
        std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        render->resetStateCache();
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

}  // namespace
