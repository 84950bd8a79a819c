// A render target's presented texture leased to a consumer outside the engine:
// the frames after it are drawn into other surfaces, the leased one keeps its
// picture, and once it is given back it serves again, the surfaces staying few.

#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <set>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Option = Components::ClearColorOption;

// A 2:1 target. The cast comes before the division, so the ratio stays fractional if the sizes
// ever stop dividing evenly.
constexpr unsigned WIDTH = 32, HEIGHT = 16;
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;

// One way for a frame to reach the presented texture. Each flag adds a step, and a leased surface
// has to be avoided in all of them.
struct TargetCase {
    const char* name;
    bool msaa;
    bool fxaa;           // post-processed into the presented texture
    bool screenSampled;  // resolved into the presented texture within the frame
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures;
// otherwise it would print the struct's raw bytes.
void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }

const TargetCase CASES[] = {
    {"plain", false, false, false},
    {"multisampled", true, false, false},
    {"fxaa", false, true, false},
    {"screen_sampled", false, false, true},
    {"multisampled_screen_sampled", true, false, true},
};

class HeldSurfaceTest : public BV::Testing::EffectsTest, public ::testing::WithParamInterface<TargetCase> {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // set-up would go on without a usable renderer.
        if (IsSkipped())
            return;
        if (GetParam().msaa && renderer->getMaxSamplesSupported() < 2)
            GTEST_SKIP() << "no multisampling on this device";
        scene = Testing::makeScene();
        std::vector<std::uint8_t> bytes(WIDTH * HEIGHT * 4, 0);
        picture =
            std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
        picture->texture->update(bytes.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        target->setUseMSAA(GetParam().msaa);
        target->setUseFXAA(GetParam().fxaa);
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        camera = Testing::addOrthographicCamera(*scene, output, ASPECT);
        // The camera's layer matches the one addQuad gives its objects; with different layers the
        // quads would not be drawn.
        camera->setRenderLayer(Layer(1));
        camera->setClearColorOption(Option::CustomColor);
        camera->setClearColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        target->setCamera(camera);
        colored = addQuad(Testing::FLAT_COLOR_SHADER, 0);
        // The sampling quad has render order 1, after the coloured quad's 0, so there is a picture
        // to sample when its turn comes.
        if (GetParam().screenSampled)
            addQuad(Testing::SCREEN_SAMPLING_SHADER, 1)
                ->setVec2Parameter(BV::PooledString("targetSize"), glm::vec2(WIDTH, HEIGHT));
    }
    void TearDown() override {
        // The capture was built on references to the flat scene and the scene, so it goes first.
        // The remaining handles are dropped before the base class takes down the back end.
        capture.reset();
        flat.reset();
        visuals.clear();
        camera.reset();
        target.reset();
        scene.reset();
        picture.reset();
        EffectsTest::TearDown();
    }

    // A quad over the whole target with one opaque pass.
    Primitives::Pass* addQuad(const char* shaderText, int renderOrder) {
        // The number of visuals so far gives each object its own name: Quad0, then Quad1.
        auto object = scene->addSceneObject("Quad" + std::to_string(visuals.size()));
        object->setLayer(1);
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderOrder(renderOrder);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(
            scene.get(), Testing::pixelRectMesh({0, 0, WIDTH, HEIGHT}, WIDTH, HEIGHT)));
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass =
            material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), shaderText));
        pass->setBlendMode(Primitives::BlendMode::Disabled);
        pass->setDepthTest(false);
        pass->setDepthWrite(false);
        visual->addMaterial(material);
        visuals.push_back(visual);
        // The local material handle ends here, so the returned raw pointer stays valid only as
        // long as the visual keeps the material.
        return pass;
    }

    // Frame `k` in a colour of its own; returns what the target presents.
    std::vector<Pixel> frame(int k) {
        // The capture is made on the first frame, when SetUp has finished adding quads, and is
        // reused by the later ones.
        if (!capture) {
            flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        }
        // Red is 10 + 20 * k out of 255: 10 for frame 0, 50 for frame 2, 190 for frame 9. Up to k
        // = 12 (250) it stays in range; from 13 on it would clamp and frames would begin to look
        // alike.
        colored->setVec4Parameter(BV::PooledString("baseColor"),
                                  glm::vec4(static_cast<float>(10 + 20 * k) / 255.0f, 0.0f, 1.0f, 1.0f));
        scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        return shown(presented());
    }
    // Ask again after each frame, because the target may present a different surface each time.
    std::shared_ptr<BV::Graphics::INativeTexture> presented() { return target->getRenderTarget()->getNativeTexture(); }
    std::shared_ptr<BV::TextureBase> presentedEngineTexture() { return presented()->getEngineTexture(); }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::Camera> camera;
    std::vector<std::shared_ptr<Components::BaseMeshVisual>> visuals;
    Primitives::Pass* colored = nullptr;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

TEST_P(HeldSurfaceTest, AHeldSurfaceKeepsItsFrameAndServesAgainOnceGivenBack) {
    // The counter runs through both holds and the free frames, so no two frames share a colour and
    // an overwritten surface cannot pass unnoticed.
    int k = 0;
    frame(k++);
    frame(k++);
    std::set<BV::TextureBase*> surfaces;
    // The frame the consumer takes, and two frames later what it holds then.
    const auto holdAndDrawTwoMore = [&](const char* phase) {
        const auto heldTexture = presented();
        const auto held = heldTexture->getEngineTexture();
        EXPECT_TRUE(held->consumerLeases().take()) << phase << ": the surface offers leases";
        // This local picture hides the fixture's member of the same name. It is read before any
        // further frame, as the reference for the held surface.
        const std::vector<Pixel> picture = read(heldTexture);
        for (int more = 0; more < 2; ++more) {
            const std::vector<Pixel> next = frame(k++);
            surfaces.insert(presentedEngineTexture().get());
            EXPECT_NE(next, picture) << phase << ": frames differ";
            EXPECT_NE(presentedEngineTexture(), held) << phase;
            EXPECT_EQ(read(heldTexture), picture) << phase << ": the held texture was drawn into";
        }
        // The caller gets the engine texture with its lease still out and has to give it back.
        // Owning it also keeps its address from being reused, so the raw pointers in the set can
        // be compared with it later.
        return held;
    };
    const auto first = holdAndDrawTwoMore("first hold");
    first->consumerLeases().giveBack();
    const auto second = holdAndDrawTwoMore("second hold");
    second->consumerLeases().giveBack();
    // The surface given back stands in for the second held one: no further texture is made.
    EXPECT_EQ(surfaces.count(first.get()), 1u) << "the first held surface is drawn into again";
    // Four frames with no lease out let the surfaces rotate freely, so any extra one would still
    // enter the set before its size is checked.
    for (int more = 0; more < 4; ++more) {
        frame(k++);
        surfaces.insert(presentedEngineTexture().get());
    }
    EXPECT_LE(surfaces.size(), 3u);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(HeldSurfaceTest, AConsumerHoldingEveryFrameNeverSeesOneOverwrittenAndSurfacesStayBounded) {
    // Holding the texture itself keeps every leased surface alive for the final comparison, even
    // when the target no longer lists it.
    std::vector<std::pair<std::shared_ptr<BV::Graphics::INativeTexture>, std::vector<Pixel>>> held;
    std::size_t resources = 0;
    for (int k = 0; k < 10; ++k) {
        std::vector<Pixel> pixels = frame(k);
        // Nothing is drawn between frame and this call, so the texture stored is the one the
        // pixels were read from.
        held.emplace_back(presented(), std::move(pixels));
        ASSERT_TRUE(held.back().first->getEngineTexture()->consumerLeases().take());
        // Seven leases are out by now. The list length noted here must be the same after three
        // more held frames, which shows that it has stopped growing.
        if (k == 6)
            resources = target->getRenderTarget()->getUnderlyingResources().size();
    }
    // Past the spares it parks, the target forgets the oldest held surfaces (their
    // holders free them) instead of making its list ever longer.
    EXPECT_EQ(target->getRenderTarget()->getUnderlyingResources().size(), resources);
    // The comparison waits until all ten frames are drawn, so a surface overwritten by any later
    // frame is caught. The expected reds run from 10 to 190.
    for (std::size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(read(held[i].first), held[i].second) << "frame " << i;
    for (auto& [texture, pixels] : held)
        texture->getEngineTexture()->consumerLeases().giveBack();
}

// Both tests run for each of the five cases, ten runs in all. GoogleTest accepts only letters,
// digits and underscores in these suffixes and wants them unique, so the case names have to keep
// to that.
INSTANTIATE_TEST_SUITE_P(Targets, HeldSurfaceTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
