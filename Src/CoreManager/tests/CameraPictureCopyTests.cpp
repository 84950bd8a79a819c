// A lens camera whose target starts as the camera picture copies the picture's texels
// instead of drawing them through a full-screen quad: the output holds the bytes the draw
// gives, for a lens that shows the picture alone, one that draws over it, one with a post
// effect and one that warps the picture it reads.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Effects/Scene/DiorelComplexEffect.h"
#include "Src/Effects/Scene/DiorelHost.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/Textures/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLCallCounter.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

namespace Lenses = Diorel::Infrastructure;

constexpr int WIDTH = 64;
constexpr int HEIGHT = 36;

struct LensCase {
    const char* name;
    Lenses::SceneLensDescription description;
};

void PrintTo(const LensCase& lens, std::ostream* out) { *out << lens.name; }

Lenses::SceneLensDescription withMarker() {
    Lenses::SceneLensDescription description;
    description.marker = Lenses::SceneLensMarker{{0.3f, 0.4f}, 0.2f};
    return description;
}

Lenses::SceneLensDescription withPostEffect() {
    Lenses::SceneLensDescription description;
    description.postEffects = {Lenses::SceneLensPostEffect{}};
    return description;
}

Lenses::SceneLensDescription withWarp() {
    Lenses::SceneLensDescription description;
    Lenses::SceneLensPictureWarps warps;
    warps.liquifyPoints = {Lenses::SceneLensLiquifyPoint{{0.2f, 0.1f}, 0.6f, 2.0f}};
    description.pictureWarps = warps;
    return description;
}

const LensCase LENSES[] = {
    {"picture_alone", {}},
    {"square_over_it", withMarker()},
    {"post_effect", withPostEffect()},
    {"warped_picture", withWarp()},
};

std::vector<std::uint8_t> readBack(const TextureWithTransformPtr& output) {
    auto* gl = output ? dynamic_cast<Graphics::IGLTexture*>(output->texture.get()) : nullptr;
    if (!gl)
        return {};
    std::vector<std::uint8_t> bytes(std::size_t(gl->getWidth()) * gl->getHeight() * 4);
    auto frameBuffer =
        FrameBuffer::createUniquePtr(static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorTexture(gl->getTextureID());
    frameBuffer->readFrameData(bytes.data());
    frameBuffer->detachColor(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);
    return bytes;
}

class CameraPictureCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        host_ = std::make_unique<Testing::GLTestContext>();
        folder_.emplace();
        // Every pixel differs, alpha included, so a shifted, turned or flattened copy shows.
        for (int i = 0; i < WIDTH * HEIGHT; ++i) {
            camera_[4 * i] = static_cast<std::uint8_t>(i);
            camera_[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
            camera_[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
            camera_[4 * i + 3] = static_cast<std::uint8_t>(255 - i % 5);
        }
        image_ = ImageObjC(camera_.data(), WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        config_ = std::make_shared<ImageProcessingConfig>(
            CameraInfo(CameraType::Front, 10.0f, {WIDTH, HEIGHT}, RectTransform(0)));
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    }
    void TearDown() override {
        // The lens's renderer may serve the lenses of later tests.
        if (renderer_)
            renderer_->setCopyPlainInputs(true);
        core_.reset();
        host_.reset();
        folder_.reset();
    }

    void useLens(const Lenses::SceneLensDescription& description) {
        const std::string archive = folder_->path() + "/lens.lns";
        Lenses::writeSceneLensArchive(description, folder_->path() + "/lens", archive);
        auto lens = std::make_shared<ComplexEffectDescriptor>();
        lens->id = "lens";
        lens->path = ZFileSystem::adoptPath(archive);
        lens->blockingLoad = true;
        core_->useComplexEffect(lens);
        auto scene = std::dynamic_pointer_cast<Lenses::DiorelComplexEffect>(core_->getComplexEffect());
        ASSERT_TRUE(scene);
        renderer_ = dynamic_cast<Diorel::Rendering::ForwardRenderer*>(
            scene->getHost()->getScene()->getLensContext()->getSharedResources().getRenderer());
        ASSERT_NE(renderer_, nullptr);
    }

    // The output's bytes and the draws the frame made.
    std::pair<std::vector<std::uint8_t>, std::uint32_t> frame() {
        Testing::GLCallCounter counter;
        auto output = core_->processFrameToTexture(&image_, Timestamp{}, false, config_);
        return {readBack(output.firstTexture), counter.counts().draws()};
    }

    std::unique_ptr<Testing::GLTestContext> host_;
    std::optional<QuorTesting::TempFolder> folder_;
    std::vector<std::uint8_t> camera_ = std::vector<std::uint8_t>(WIDTH * HEIGHT * 4);
    ImageObjC image_;
    std::shared_ptr<ImageProcessingConfig> config_;
    std::unique_ptr<CoreManager> core_;
    Diorel::Rendering::ForwardRenderer* renderer_ = nullptr;
};

class CameraPictureCopy : public CameraPictureCopyTest, public ::testing::WithParamInterface<LensCase> {};

TEST_P(CameraPictureCopy, TheCopyGivesTheBytesOfTheDraw) {
    ASSERT_NO_FATAL_FAILURE(useLens(GetParam().description));
    frame();  // the lens builds its resources
    const auto [copied, copyDraws] = frame();
    renderer_->setCopyPlainInputs(false);
    const auto [drawn, drawDraws] = frame();
    ASSERT_EQ(copied.size(), camera_.size());
    EXPECT_EQ(copied, drawn);
    // The camera picture's quad is the draw left out.
    EXPECT_EQ(copyDraws + 1, drawDraws);
    // Switched back, the frames copy again.
    renderer_->setCopyPlainInputs(true);
    EXPECT_EQ(frame(), std::make_pair(copied, copyDraws));
}

TEST_F(CameraPictureCopyTest, ALensShowingThePictureAloneOutputsTheCameraBytesWithoutADraw) {
    ASSERT_NO_FATAL_FAILURE(useLens({}));
    frame();
    const auto [bytes, draws] = frame();
    EXPECT_EQ(bytes, camera_);
    EXPECT_EQ(draws, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lenses, CameraPictureCopy, ::testing::ValuesIn(LENSES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace BV
