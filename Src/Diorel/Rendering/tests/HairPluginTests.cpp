// The hair plug-in: its pool of strand data maps (reuse by size, the idle limit, values
// outliving the pool), the instance count, and hair visuals drawn by the OpenGL renderer,
// simulated (the strands read from the map by an instanced test shader) and as the static
// fallback ribbons.

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/FaceVisuals/HairVisual.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/GenericPool.h"
#include "Src/Diorel/Infrastructure/StrandDataMapPool.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/SceneRendering/Plugins/HairRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "testing/engine/LogCapture.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using Infrastructure::StrandDataMapPool;
using Infrastructure::StrandDataMapPoolKey;
using Infrastructure::StrandDataMapValue;
using Rendering::HairRenderingPlugin;

// ---- the pool without a back end ----

struct Counted {
    int key = 0;
};
class CountingPool final : public Infrastructure::GenericPool<Counted, int> {
public:
    static std::shared_ptr<CountingPool> make() { return std::shared_ptr<CountingPool>(new CountingPool()); }
    int created = 0;

protected:
    std::unique_ptr<Counted> create(const int& key) override {
        if (key < 0)
            return nullptr;
        ++created;
        return std::make_unique<Counted>(Counted{key});
    }

private:
    CountingPool() : GenericPool(8) {}
};

TEST(GenericPool, ReusesIdleValuesOfTheKeyAndKeepsTheEightLatest) {
    auto pool = CountingPool::make();
    const Counted* first = nullptr;
    {
        auto a = pool->take(1);
        first = a.get();
        auto b = pool->take(1);  // a is held: a new one
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(pool->created, 2);
    }
    EXPECT_EQ(pool->idleCount(), 2u);
    // b went back first, a last: a is taken first; another key makes its own.
    auto again = pool->take(1);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(pool->take(2)->key, 2);
    EXPECT_EQ(pool->created, 3);
    again.reset();

    // Ten values of keys 10..19 returned in order: the two returned first are destroyed.
    std::vector<std::shared_ptr<Counted>> held;
    for (int k = 10; k < 20; ++k)
        held.push_back(pool->take(k));
    held.clear();
    EXPECT_EQ(pool->idleCount(), 8u);
    const int before = pool->created;
    pool->take(19);
    EXPECT_EQ(pool->created, before);
    pool->take(10);
    pool->take(11);
    EXPECT_EQ(pool->created, before + 2);
}

TEST(GenericPool, ErrorsAndValuesOutlivingThePool) {
    auto pool = CountingPool::make();
    EXPECT_THROW(
        {
            try {
                pool->take(-1);
            } catch (const BV::Exception& e) {
                EXPECT_STREQ(e.what(), "cannot take typeName of nullptr");
                throw;
            }
        },
        BV::Exception);
    EXPECT_THROW(
        {
            try {
                pool->put(1, nullptr);
            } catch (const BV::Exception& e) {
                EXPECT_STREQ(e.what(), "cannot put nullptr");
                throw;
            }
        },
        BV::Exception);
    // A value still held when the pool goes is destroyed by its last holder (ASan sees a leak otherwise).
    auto held = pool->take(3);
    std::weak_ptr<CountingPool> weak = pool;
    pool.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(held->key, 3);
    held.reset();
}

TEST(HairRenderingPlugin, InstanceCountCountsEveryStrandOnceAndIsCapped) {
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    const struct {
        std::uint32_t single, multi, strands, expected;
    } cases[] = {
        {0, 0, 5, 5},
        {1, 2, 4, 16},
        {0, 0, 0, 0},
        {MAX, 0, 2, HairRenderingPlugin::MAX_INSTANCES},  // 2^33 in 32 bits would be 0
        {MAX, MAX, MAX, HairRenderingPlugin::MAX_INSTANCES},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HairRenderingPlugin::instanceCount(c.single, c.multi, c.strands), c.expected)
            << c.single << " " << c.multi << " " << c.strands;
}

// ---- on the GL back end ----

constexpr unsigned WIDTH = 64;
constexpr unsigned HEIGHT = 36;
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;
using Pixel = std::array<int, 4>;

// Instance i of strand s = i / (single + multi + 1) reads the strand's points, world
// positions, from the map (point index in the template's y, side in its x) and is shifted
// right by 0.4 per copy.
constexpr const char* SIMULATED_SHADER =
    "#version 120\n"
    "#extension GL_ARB_draw_instanced : enable\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "uniform mat4 vl_ViewMatrix;\n"
    "uniform mat4 vl_ProjectionMatrix;\n"
    "uniform sampler2D strandDataMapTexture;\n"
    "uniform vec2 mapSize;\n"
    "uniform float strandWidth;\n"
    "uniform float singleStrandInterpolationInstanceCount;\n"
    "uniform float multiStrandInterpolationInstanceCount;\n"
    "void main() {\n"
    "  float copies = singleStrandInterpolationInstanceCount + multiStrandInterpolationInstanceCount + 1.0;\n"
    "  float instance = float(gl_InstanceIDARB);\n"
    "  float strand = floor(instance / copies);\n"
    "  float copy = instance - strand * copies;\n"
    "  vec2 uv = (vec2(position.y, strand) + 0.5) / mapSize;\n"
    "  vec3 p = texture2DLod(strandDataMapTexture, uv, 0.0).xyz;\n"
    "  p.x += position.x * strandWidth + 0.4 * copy;\n"
    "  gl_Position = vl_ProjectionMatrix * vl_ViewMatrix * vec4(p, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "void main() {\n"
    "#ifdef vl_HairDebugMode\n"
    "  gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n"
    "#else\n"
    "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "#endif\n"
    "}\n"
    "#endif\n";

// The ribbons' two sides spread by the strand width.
constexpr const char* FALLBACK_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec3 strandProperties;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "uniform float strandWidth;\n"
    "void main() {\n"
    "  gl_Position = vl_ModelViewProjectionMatrix * (position + vec4(strandProperties.x * strandWidth, 0, 0, 0));\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "void main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n"
    "#endif\n";

const Pixel PICTURE{0, 0, 255, 255};
const Pixel RED{255, 0, 0, 255};
const Pixel GREEN{0, 255, 0, 255};
const Pixel YELLOW{255, 255, 0, 255};

// Two vertical strands of four points from y 0.8 down to -0.4, at x -1.2 and 0.
class HairRenderTest : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        if (IsSkipped())
            return;
        if (!render->getShaderProfile().instancedDrawingSupported || !render->hasExtension("GL_ARB_draw_instanced"))
            GTEST_SKIP() << "no instanced drawing";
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

        scene = Testing::makeScene(25);
        scene->getCoreVersionChecks()->coreVersion = 130;
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        camera = Testing::addOrthographicCamera(*scene, output, ASPECT);
        camera->setClearColorOption(Components::ClearColorOption::Background);
        target->setCamera(camera);

        head = scene->addSceneObject("Head");
        strands = scene->addSceneObject("Strands");
        for (float x : {-1.2f, 0.0f}) {
            auto object = scene->addSceneObject("Strand");
            object->setParent(strands.get(), false);
            auto spline = std::dynamic_pointer_cast<Components::SplineComponent>(
                object->createComponent(std::string(Components::SplineComponent::typeNameString)));
            for (int i = 0; i < 4; ++i)
                spline->addPoint({x, 0.8f - 0.4f * static_cast<float>(i), 0.0f});
        }
        visual = std::dynamic_pointer_cast<Components::HairVisual>(
            head->createComponent(std::string(Components::HairVisual::typeNameString)));
        visual->strandWidth = 0.1f;
        visual->singleStrandInterpolationInstanceCount = 1;
        visual->multiStrandInterpolationInstanceCount = 1;
        // Gravity only: the strands stay vertical.
        visual->simulationParams().headRepulsionEnable = false;
        visual->setHairMaterial(material(SIMULATED_SHADER));
        visual->setFallbackHairMaterial(material(FALLBACK_SHADER));
    }
    void TearDown() override {
        capture.reset();
        flat.reset();
        visual.reset();
        head.reset();
        strands.reset();
        camera.reset();
        target.reset();
        scene.reset();
        picture.reset();
        GLBackendTest::TearDown();
    }

    std::shared_ptr<Primitives::Material> material(const char* source) {
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass =
            material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), source));
        pass->setBlendMode(Primitives::BlendMode::Disabled);
        pass->setDepthTest(false);
        pass->setDepthWrite(false);
        pass->setTwoSided(true);
        pass->setVec2Parameter(BV::PooledString("mapSize"), glm::vec2(4, 2));
        return material;
    }

    // One scene update of the hair, then the frame.
    std::vector<Pixel> frame() {
        visual->onUpdate();
        if (!flat) {
            flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        }
        scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        std::vector<Pixel> pixels(WIDTH * HEIGHT);
        if (!gl)
            return pixels;
        const auto bytes = readPictureRGBA(gl->getTextureID(), WIDTH, HEIGHT);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // The pixel at world (x, y) of the orthographic camera.
    static Pixel at(const std::vector<Pixel>& pixels, float x, float y) {
        const int px = static_cast<int>((x / ASPECT + 1.0f) * 0.5f * WIDTH);
        const int py = static_cast<int>((1.0f - y) * 0.5f * HEIGHT);
        return pixels.at(static_cast<std::size_t>(py) * WIDTH + px);
    }

    HairRenderingPlugin& plugin() { return *hairPlugin(renderer->getBatcher()); }

    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::Camera> camera;
    std::shared_ptr<SceneObject> head, strands;
    std::shared_ptr<Components::HairVisual> visual;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

// Each strand shows as three copies (itself, one single and one multi interpolation) 0.4
// apart, and no fourth; between them the picture.
TEST_F(HairRenderTest, SimulatedStrandsAreDrawnFromTheMapOncePerInstance) {
    visual->setStrandsSceneObject(strands);
    const auto pixels = frame();
    ASSERT_TRUE(visual->isInitialized());
    ASSERT_EQ(visual->getProcessedStrandGroupCount(), 1u);
    ASSERT_EQ(visual->getProcessedStrandPointCount(0), 4u);
    for (float x : {-1.2f, -0.8f, -0.4f, 0.0f, 0.4f, 0.8f})
        EXPECT_EQ(at(pixels, x, 0.2f), RED) << "copy at " << x;
    for (float x : {-1.0f, -0.6f, 0.2f, 0.6f, 1.2f, 1.6f})
        EXPECT_EQ(at(pixels, x, 0.2f), PICTURE) << "gap at " << x;
    EXPECT_EQ(at(pixels, 0.0f, -0.7f), PICTURE) << "below the tips";
}

// The map of the group is back in the pool after the draw: taking its size gives it again,
// holding the simulated points and the neighbour indices, on the GPU as in its CPU copy.
TEST_F(HairRenderTest, TheStrandMapHoldsTheSimulatedPointsAndIsReused) {
    visual->setStrandsSceneObject(strands);
    frame();
    ASSERT_EQ(plugin().getPool()->idleCount(), 1u);
    std::shared_ptr<StrandDataMapValue> map = plugin().getPool()->take(StrandDataMapPoolKey{4, 2});
    EXPECT_EQ(plugin().getPool()->idleCount(), 0u) << "a new map was made";
    ASSERT_EQ(map->texels.size(), 8u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const auto neighbours = visual->getStrandNeighbors(4, i);
        for (std::uint32_t j = 0; j < 4; ++j) {
            const glm::vec4 texel = map->texels[i * 4 + j];
            const glm::vec3 point = visual->getProcessedStrandPoint(4, i, j);
            EXPECT_EQ(glm::vec3(texel), point) << i << ", " << j;
            EXPECT_EQ(texel.w, static_cast<float>(j == 0 ? neighbours.first : neighbours.second)) << i << ", " << j;
        }
    }
    auto* gl =
        dynamic_cast<Rendering::GLTexture*>(map->texture->getProvider()->acquire(Resources::NoArgs(), true).resource);
    ASSERT_NE(gl, nullptr);
    std::vector<float> gpu(8 * 4);
    glBindTexture(GL_TEXTURE_2D, gl->getTextureID());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, gpu.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    render->resetStateCache();
    for (std::size_t k = 0; k < 8; ++k)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(gpu[4 * k + c], map->texels[k][c]) << k << " " << c;
    const auto* texture = map->texture.get();
    map.reset();

    // The next frames draw with the same map: no new one is made.
    frame();
    frame();
    EXPECT_EQ(plugin().getPool()->idleCount(), 1u);
    EXPECT_EQ(plugin().getPool()->take(StrandDataMapPoolKey{4, 2})->texture.get(), texture);
}

// Each strand group is drawn with a map of its own size: a third strand of six points makes
// a second group.
TEST_F(HairRenderTest, EveryGroupGetsAMapOfItsSize) {
    auto object = scene->addSceneObject("Strand");
    object->setParent(strands.get(), false);
    auto spline = std::dynamic_pointer_cast<Components::SplineComponent>(
        object->createComponent(std::string(Components::SplineComponent::typeNameString)));
    for (int i = 0; i < 6; ++i)
        spline->addPoint({1.2f, 0.8f - 0.2f * static_cast<float>(i), 0.0f});
    visual->setStrandsSceneObject(strands);
    frame();
    ASSERT_EQ(visual->getProcessedStrandGroupCount(), 2u);
    EXPECT_EQ(plugin().getPool()->idleCount(), 2u);
    const auto longer = plugin().getPool()->take(StrandDataMapPoolKey{6, 1});
    const auto pair = plugin().getPool()->take(StrandDataMapPoolKey{4, 2});
    EXPECT_EQ(plugin().getPool()->idleCount(), 0u) << "both came from the pool";
    EXPECT_EQ(longer->texels.size(), 6u);
    EXPECT_EQ(pair->texels.size(), 8u);
}

// The debug define follows the visual's debug mode each frame.
TEST_F(HairRenderTest, DebugModeSwitchesTheShaderDefine) {
    visual->setStrandsSceneObject(strands);
    EXPECT_EQ(at(frame(), 0.0f, 0.2f), RED);
    visual->setDebugMode(true);
    EXPECT_EQ(at(frame(), 0.0f, 0.2f), GREEN);
    visual->setDebugMode(false);
    EXPECT_EQ(at(frame(), 0.0f, 0.2f), RED);
}

// The map sizes come from the lens's strands: a group longer than the back end's texture
// limit is refused (told once) and nothing of it is drawn.
TEST_F(HairRenderTest, AGroupBeyondTheTextureLimitIsRefused) {
    const auto limit = static_cast<std::uint32_t>(resolver->getCaps().maxTextureSize);
    ASSERT_GT(limit, 0u);
    visual->setRebuildStrandPointCount(limit + 1);
    visual->setStrandsSceneObject(strands);
    BV::Testing::LogCapture log;
    const auto pixels = frame();
    frame();
    ASSERT_TRUE(visual->isInitialized());
    ASSERT_EQ(visual->getProcessedStrandPointCount(0), limit + 1);
    EXPECT_EQ(log.count("exceeds the texture limit"), 1u);
    EXPECT_EQ(plugin().getPool()->idleCount(), 0u) << "no map was made";
    EXPECT_EQ(at(pixels, 0.0f, 0.2f), PICTURE);
}

// Fallback: the ribbon mesh (guides and their interpolated copies near them) in its own
// material, spread by the strand width; without a strands object nothing at all.
TEST_F(HairRenderTest, FallbackDrawsTheRibbonsOnlyWithAStrandsObject) {
    visual->setFallbackMode(true);
    auto pixels = frame();
    EXPECT_FALSE(visual->isFallbackInitialized());
    EXPECT_EQ(at(pixels, 0.0f, 0.2f), PICTURE);

    visual->setStrandsSceneObject(strands);
    pixels = frame();
    ASSERT_TRUE(visual->isFallbackInitialized());
    EXPECT_FALSE(visual->isInitialized());
    EXPECT_EQ(at(pixels, 0.0f, 0.2f), YELLOW);
    EXPECT_EQ(at(pixels, -1.2f, 0.2f), YELLOW);
    for (float x : {-1.6f, -0.8f, 0.6f})
        EXPECT_EQ(at(pixels, x, 0.2f), PICTURE) << "away from the ribbons at " << x;
    EXPECT_EQ(at(pixels, 0.0f, -0.7f), PICTURE);
    EXPECT_EQ(plugin().getPool()->idleCount(), 0u) << "the fallback uses no strand map";

    // The strands object gone: the visual keeps its mesh but nothing is drawn.
    strands->destroy();
    strands.reset();
    ASSERT_EQ(visual->getStrandsSceneObject(), nullptr);
    EXPECT_EQ(at(frame(), 0.0f, 0.2f), PICTURE);
}

}  // namespace
