// The renderer's warm-up frame over a lens scene built in code: a face mask (seen only with
// a tracked face), a quad whose object is switched off until later and a face mesh (whose
// mesh only the face tracker's data makes). The warm-up draws
// both once, so that their first real frame builds no program, and leaves the scene's
// targets, its render frame and what its next frames draw as they were.

#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "testing/facemodel/FaceCoreResources.h"
#include "testing/gl/GLCallCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;

constexpr unsigned WIDTH = 64;
constexpr unsigned HEIGHT = 36;

// A flat colour with its own name, so that each visual's program is a program of its own.
constexpr const char* QUAD_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 quadColor;\n"
    "void main() { gl_FragColor = quadColor; }\n"
    "#endif\n";

class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces.size(); }
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override {
        return i < faces.size() ? &faces[i] : nullptr;
    }
    std::size_t getFaceDataCount() const override { return 0; }
    const BV::FaceData* getFaceData(std::size_t) const override { return nullptr; }
    const BV::BaseFaceMesh* getBaseFaceMesh() const override { return nullptr; }
    std::vector<BV::Landmarks> faces;
};

class WarmUpFrameTest : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        if (IsSkipped())
            return;
        BV::Testing::registerFaceCoreResources();  // the mask's landmark triangles
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
        picture =
            std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
        std::vector<std::uint8_t> grey(WIDTH * HEIGHT * 4, 90);
        picture->texture->update(grey.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
        face.faces.resize(1);
        BV::Landmarks& tracked = face.faces[0];
        tracked.size = {static_cast<int>(WIDTH), static_cast<int>(HEIGHT)};
        tracked.points.assign(93, glm::vec2(0.0f));
        for (std::size_t i = 0; i < tracked.points.size(); ++i)
            tracked.points[i] =
                glm::vec2(20.0f + static_cast<float>(i % 10) * 2.5f, 6.0f + static_cast<float>(i / 10) * 2.5f);
    }
    void TearDown() override {
        // Everything holding GL objects goes before the context they belong to.
        capture.reset();
        flat.reset();
        faceMesh.reset();
        later.reset();
        large.reset();
        mask.reset();
        target.reset();
        scene.reset();
        picture.reset();
        GLBackendTest::TearDown();
    }

    void build() {
        capture.reset();
        flat.reset();
        scene = Testing::makeScene(25);
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        target->setCamera(Testing::addOrthographicCamera(*scene, output, static_cast<float>(WIDTH) / HEIGHT));

        mask = std::make_shared<Components::FaceMaskVisual>(BV::uid());
        scene->addSceneObject("Mask")->addComponent(mask);
        mask->addMaterial(flatMaterial(Testing::SCREEN_SPACE_FLAT_COLOR_SHADER, "baseColor", {1, 0, 1, 1},
                                       Primitives::BlendMode::Disabled));

        later = scene->addSceneObject("Later");
        later->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        auto quad = std::make_shared<Components::BaseMeshVisual>();
        later->addComponent(quad);
        quad->setRenderMesh(std::make_shared<Primitives::RenderMesh>(
            scene.get(), Testing::pixelRectMesh({4, 4, 20, 16}, WIDTH, HEIGHT)));
        quad->addMaterial(flatMaterial(QUAD_SHADER, "quadColor", {0, 1, 1, 0.5f}, Primitives::BlendMode::Normal));
        later->setUserEnabled(false);

        auto meshVisual = std::make_shared<Components::RenderMeshVisual>();
        scene->addSceneObject("FaceMesh")->addComponent(meshVisual);
        faceMesh = std::make_shared<Resources::FaceRenderObjectProvider>(scene.get(), false);
        meshVisual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), faceMesh));
        meshVisual->addMaterial(flatMaterial(QUAD_SHADER, "quadColor", {1, 1, 0, 1}, Primitives::BlendMode::Multiply));

        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        scene->updateCameraAndBackgroundTexture(picture, picture);
    }

    std::shared_ptr<Primitives::Material> flatMaterial(const char* source, const char* name, const glm::vec4& colour,
                                                       Primitives::BlendMode blend) {
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass = material->createPass(
            std::make_shared<Testing::InlineShaderProvider>(scene.get(), std::string(source) + variant));
        pass->setBlendMode(blend);
        pass->setDepthTest(false);
        pass->setVec4Parameter(BV::PooledString(name), colour);
        return material;
    }

    // One frame, with the face tracked or not.
    void frame(bool tracked) {
        scene->getSystem<Infrastructure::TrackingSystem>()->update(tracked ? &face : nullptr);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        scene->getSystem<Infrastructure::TrackingSystem>()->update(nullptr);
    }
    void warmUp() { Testing::warmUpCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT}); }

    std::vector<std::uint8_t> output() {
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        return gl ? readPictureRGBA(gl->getTextureID(), WIDTH, HEIGHT) : std::vector<std::uint8_t>{};
    }
    std::uint32_t programsBuilt() const { return render->getShaderCache()->compiledCount; }

    Rendering::ForwardRenderer* renderer = nullptr;
    std::string variant;  // appended to the shaders' sources
    std::shared_ptr<BV::TextureWithTransform> picture;
    FaceFrame face;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::FaceMaskVisual> mask;
    std::shared_ptr<SceneObject> later;
    std::shared_ptr<SceneObject> large;
    std::shared_ptr<Resources::FaceRenderObjectProvider> faceMesh;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

// Without the warm-up the frame where the face is found and the hidden object shows builds
// their programs; after it, that frame builds none: the warm-up drew every visual (the face
// mesh with a stand-in triangle), with no face tracked and the object still switched off.
TEST_F(WarmUpFrameTest, AfterTheWarmUpTheFrameWhereHiddenVisualsShowBuildsNoProgram) {
    for (bool warmed : {false, true}) {
        SCOPED_TRACE(warmed ? "warmed up" : "not warmed up");
        // Programs of one source are shared through the context's cache: sources of their own.
        variant = warmed ? "// warmed\n" : "// cold\n";
        build();
        frame(false);
        if (warmed) {
            BV::Testing::GLCallCounter calls;
            warmUp();
            EXPECT_EQ(calls.counts().draws(), 3u) << "the mask, the switched-off quad and the face mesh";
        }
        frame(false);
        const std::uint32_t before = programsBuilt();
        later->setUserEnabled(true);
        BV::Testing::GLCallCounter calls;
        frame(true);
        EXPECT_EQ(calls.counts().draws(), 2u) << "the mask and the quad";
        if (warmed)
            EXPECT_EQ(programsBuilt(), before);
        else
            EXPECT_GE(programsBuilt(), before + 2u);
    }
}

// The warm-up writes scratch targets only, keeps the scene's render frame and its visuals'
// switches, and the frames after it draw what they draw without it.
// A switched-off mesh of 180,000 triangles: warmed within the budget, its first shown frame
// builds no program; past the budget (none), it is left to that frame. Either way the warm-up
// keeps no render object of it, and the frame that shows it makes one.
TEST_F(WarmUpFrameTest, ALargeSwitchedOffMeshIsWarmedWithinTheBudgetAndItsRenderObjectGivenBack) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds budget;
        bool warmed;
    };
    const Case cases[] = {
        {"default budget", Rendering::ForwardRenderer::DEFAULT_WARM_UP_BUDGET, true},
        {"no budget", std::chrono::nanoseconds{0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        constexpr std::uint32_t SIDE = 300;
        auto mesh = std::make_shared<Primitives::Mesh>();
        mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
        mesh->layout.calculateVertexSize();
        mesh->indexType = Primitives::IndexType::UInt32;
        mesh->resizeVertices(std::size_t(SIDE + 1) * (SIDE + 1));
        auto* positions = reinterpret_cast<glm::vec3*>(mesh->vertices.data());
        for (std::uint32_t i = 0; i < (SIDE + 1) * (SIDE + 1); ++i)
            positions[i] = glm::vec3(static_cast<float>(i % (SIDE + 1)) / SIDE - 0.5f,
                                     static_cast<float>(i / (SIDE + 1)) / SIDE - 0.5f, 0.0f);
        mesh->resizeIndices(std::size_t(SIDE) * SIDE * 6);
        auto* indices = reinterpret_cast<std::uint32_t*>(mesh->indices.data());
        for (std::uint32_t y = 0; y < SIDE; ++y)
            for (std::uint32_t x = 0; x < SIDE; ++x) {
                const std::uint32_t a = y * (SIDE + 1) + x,
                                    cell[6] = {a, a + 1, a + SIDE + 2, a, a + SIDE + 2, a + SIDE + 1};
                std::copy(std::begin(cell), std::end(cell), indices + (std::size_t(y) * SIDE + x) * 6);
            }
        mesh->updateAABBox();
        large = scene->addSceneObject("Large");
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        large->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        // A program of its own in each case: the context keeps the programs it built.
        const std::string source =
            std::string(QUAD_SHADER) + "const float CASE_" + std::to_string(c.warmed) + " = 1.0;\n";
        visual->addMaterial(flatMaterial(source.c_str(), "quadColor", {0, 0, 1, 1}, Primitives::BlendMode::Disabled));
        large->setUserEnabled(false);
        const auto& provider = visual->getRenderMesh()->getProvider();

        frame(false);
        renderer->setWarmUpBudget(c.budget);
        warmUp();
        renderer->setWarmUpBudget(Rendering::ForwardRenderer::DEFAULT_WARM_UP_BUDGET);
        EXPECT_FALSE(provider->holdsRenderObject()) << "the warm-up keeps nothing of a switched-off mesh";
        EXPECT_FALSE(large->isUserEnabled());

        frame(false);
        const std::uint32_t before = programsBuilt();
        large->setUserEnabled(true);
        frame(false);
        if (c.warmed)
            EXPECT_EQ(programsBuilt(), before);
        else
            EXPECT_GT(programsBuilt(), before);
        EXPECT_TRUE(provider->holdsRenderObject());
    }
}

TEST_F(WarmUpFrameTest, TheWarmUpChangesNothingTheLensShows) {
    std::vector<std::vector<std::uint8_t>> frames[2];
    for (bool warmed : {false, true}) {
        SCOPED_TRACE(warmed ? "warmed up" : "not warmed up");
        build();
        frame(false);
        const std::vector<std::uint8_t> first = output();
        const auto renderFrame = scene->getTime()->renderFrame();
        if (warmed) {
            warmUp();
            EXPECT_EQ(output(), first) << "the target keeps its texels";
            EXPECT_EQ(scene->getTime()->renderFrame(), renderFrame);
            EXPECT_FALSE(later->isUserEnabled());
            EXPECT_NE(faceMesh->getLoadStatus(), Resources::LoadStatus::Loaded) << "it waits for a tracked face";
        }
        auto& shown = frames[warmed ? 1 : 0];
        shown.push_back(first);
        frame(false);
        shown.push_back(output());
        later->setUserEnabled(true);
        frame(true);
        shown.push_back(output());
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (std::size_t i = 0; i < frames[0].size(); ++i)
        EXPECT_EQ(frames[1][i], frames[0][i]) << "frame " << i;
    EXPECT_NE(frames[0][2], frames[0][1]) << "the face's frame shows the mask and the quad";
}

// As a lens switch has it, the warm-up before the first frame: the targets' surfaces it made
// (it drew into twins of them) stay for that frame, which makes none and shows what it shows
// without the warm-up; the next lens's warm-up draws into the twins this one kept.
TEST_F(WarmUpFrameTest, AWarmUpBeforeTheFirstFrameLeavesItsSurfacesToThatFrameAndItsTwinsToTheNext) {
    std::vector<std::uint8_t> shown[2];
    std::uint32_t firstWarmUpTextures = 0;
    for (bool warmed : {false, true}) {
        SCOPED_TRACE(warmed ? "warmed up" : "not warmed up");
        build();
        if (warmed) {
            BV::Testing::GLCallCounter calls;
            warmUp();
            firstWarmUpTextures = calls.counts().texImage2D;
        }
        BV::Testing::GLCallCounter calls;
        frame(false);
        if (warmed)
            EXPECT_EQ(calls.counts().texImage2D, 0u) << "the frame draws into the surfaces the warm-up made";
        else
            EXPECT_GT(calls.counts().texImage2D, 0u);
        shown[warmed ? 1 : 0] = output();
    }
    EXPECT_EQ(shown[1], shown[0]);

    build();
    BV::Testing::GLCallCounter calls;
    warmUp();
    const std::uint32_t keptTwinsWarmUpTextures = calls.counts().texImage2D;
    EXPECT_LT(keptTwinsWarmUpTextures, firstWarmUpTextures) << "the twins are the last warm-up's";
    calls.reset();
    frame(false);
    EXPECT_EQ(calls.counts().texImage2D, 0u);
    EXPECT_EQ(output(), shown[0]);

    // A target of another size takes no kept twin: its own are made.
    build();
    target->setResolution({WIDTH * 2, HEIGHT});
    calls.reset();
    warmUp();
    EXPECT_GT(calls.counts().texImage2D, keptTwinsWarmUpTextures);
}

}  // namespace
