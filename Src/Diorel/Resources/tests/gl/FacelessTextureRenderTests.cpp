// The faceless texture drawn on the GL back end (headless llvmpipe) with our own
// "faceless.glsl": a camera picture red on the left and blue on the right, cheek samples
// placed on either half of a tracked face, and the skin colour blended between them.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/FacelessTextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "testing/base/TempFolder.h"
#include "testing/facemodel/FaceCoreResources.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Resources::FacelessTextureProvider;
using Sample = FacelessTextureProvider::Sample;

// One face in a 400 x 200 picture, its model posed at 100 px per unit around (200, 100).
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    FaceFrame() : candide(true) {
        BV::Landmarks face;
        face.size = {400, 200};
        face.points.assign(68, glm::vec2(200.0f, 100.0f));
        face.candideData.transform.m = {100, 0, 0, 200, 0, 100, 0, 100, 0, 0, 100, 0};
        faces.push_back(face);
    }
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return faces.size(); }
    const BV::Landmarks* getFaceLandmarks(std::size_t face) const override {
        return face < faces.size() ? &faces[face] : nullptr;
    }
    const BV::Candide* getFaceCandide() const override { return withModel ? &candide : nullptr; }

    std::vector<BV::Landmarks> faces;
    BV::Candide candide;
    bool withModel = true;
};

class FacelessTextureRenderTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        if (IsSkipped())
            return;
        // The GL programs read the repository's core folder, which has no face model: the
        // test grid model is parsed from a folder of its own and cached under the default path.
        static const bool cached = [] {
            static QuorTesting::TempFolder folder;
            BV::Testing::writeFaceCoreResources(folder.path());
            const std::string own = folder.path() + "/Candide/candide3reduce14AU";
            BV::Candide::candideForFilePath(own);
            auto& models = BV::Candide::getLoadedCandides();
            models[BV::Candide::defaultCandidePath()] = models[own];
            return true;
        }();
        ASSERT_TRUE(cached);
        frame = std::make_unique<FaceFrame>();
        scene = Testing::makeScene();
        std::vector<Pixel> pixels;
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 64; ++x)
                pixels.push_back(x < 32 ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 255, 255});
        camera = std::make_shared<BV::TextureWithTransform>(texture(64, 32, pixels), glm::mat3(1.0f));
        scene->updateCameraAndBackgroundTexture(camera, camera);
        provider = std::make_shared<FacelessTextureProvider>(scene.get());
        // Both cheeks on single vertices: model x -0.3 (the red half) and +0.3 (the blue one).
        for (Sample sample : {Sample::LEFT_MEDIUM, Sample::LEFT_SMALL, Sample::LEFT_LARGE}) {
            provider->getSample(sample)->setSkinSampleIndices({24, 24, 24});
            provider->getSample(sample)->setSkinSampleWeights({1, 0, 0});
        }
        for (Sample sample : {Sample::RIGHT_MEDIUM, Sample::RIGHT_SMALL, Sample::RIGHT_LARGE}) {
            provider->getSample(sample)->setSkinSampleIndices({30, 30, 30});
            provider->getSample(sample)->setSkinSampleWeights({1, 0, 0});
        }
    }
    void TearDown() override {
        provider.reset();
        scene.reset();
        camera.reset();
        frame.reset();
        EffectsTest::TearDown();
    }
    glm::vec4 uniform(const char* name) {
        const auto& parameters = provider->getFrameParameters();
        const auto found = parameters.find(BV::PooledString(name));
        EXPECT_NE(found, parameters.end()) << name;
        return found != parameters.end() ? found->second->getValue<glm::vec4>() : glm::vec4(0.0f);
    }

    std::unique_ptr<Scene> scene;
    std::shared_ptr<BV::TextureWithTransform> camera;
    std::shared_ptr<FacelessTextureProvider> provider;
    // Made once the core folder is set: its model reads the default path.
    std::unique_ptr<FaceFrame> frame;
};

TEST_F(FacelessTextureRenderTest, CheekSkinFillsTheSquareFromLeftToRight) {
    provider->render(*renderer);
    EXPECT_FALSE(provider->getOutputTexture()) << "no frame yet: nothing made or drawn";
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Loaded) << "the camera picture's status";

    scene->getSystem<Infrastructure::TrackingSystem>()->update(frame.get());
    provider->render(*renderer);
    const auto output = provider->getOutputTexture();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->getWidth(), 512u);
    EXPECT_EQ(output->getHeight(), 512u);
    EXPECT_EQ(provider->acquireInternal(), output.get());

    // Regions: the vertex's device point, the size scaled and square in pixels.
    const float scale = 100.0f / 400.0f * 0.25f * 9.0f * 0.0625f;
    const glm::vec4 left = uniform("leftSampleOffsetSize"), right = uniform("rightSampleOffsetSize");
    EXPECT_NEAR(left.x, -0.15f, 1e-5f);
    EXPECT_NEAR(right.x, 0.15f, 1e-5f);
    EXPECT_NEAR(left.z, 1.1f * scale, 1e-5f);
    EXPECT_NEAR(left.w, 1.1f * scale * 2.0f, 1e-5f);

    const std::vector<Pixel> pixels = read(output);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return pixels[y * 512 + x]; };
    EXPECT_EQ(at(10, 256), (Pixel{255, 0, 0, 255})) << "left of the left sample: its skin";
    EXPECT_EQ(at(500, 100), (Pixel{0, 0, 255, 255})) << "right of the right sample: its skin";
    const Pixel middle = at(256, 256);
    EXPECT_NEAR(middle[0], 128, 4);
    EXPECT_NEAR(middle[2], 128, 4);

    // A frame without the tracker's posed model draws nothing: the last picture stays.
    frame->withModel = false;
    provider->getSample(Sample::LEFT_MEDIUM)->setSkinSampleIndices({30, 30, 30});
    provider->render(*renderer);
    EXPECT_EQ(read(output)[256 * 512 + 10], (Pixel{255, 0, 0, 255}));
    frame->withModel = true;
    provider->render(*renderer);
    // Both cheeks on the blue half now.
    EXPECT_EQ(read(output)[256 * 512 + 10], (Pixel{0, 0, 255, 255})) << "script changes apply at the next frame";
}

// The input texture is shared while it is drawn from, so it outlives its provider's
// hold; one that no shared pointer owns is refused.
TEST_F(FacelessTextureRenderTest, TheInputIsSharedAndAnUnownedOneIsRefused) {
    scene->getSystem<Infrastructure::TrackingSystem>()->update(frame.get());
    provider->render(*renderer);
    ASSERT_TRUE(provider->getOutputTexture());
    const std::weak_ptr<BV::Graphics::INativeTexture> drawn = camera->texture;

    Rendering::TextureCreationDescriptor d;
    d.width = 64;
    d.height = 32;
    d.format = BV::Graphics::INativeTexture::Format::RGBA8;
    const std::unique_ptr<BV::Graphics::INativeTexture> unowned(Rendering::GLTexture::create(d));
    camera = std::make_shared<BV::TextureWithTransform>(
        std::shared_ptr<BV::Graphics::INativeTexture>(std::shared_ptr<void>(), unowned.get()), glm::mat3(1.0f));
    scene->updateCameraAndBackgroundTexture(camera, camera);
    EXPECT_FALSE(drawn.expired()) << "the last input stays shared";
    EXPECT_THROW(provider->render(*renderer), std::bad_weak_ptr);
}

}  // namespace
