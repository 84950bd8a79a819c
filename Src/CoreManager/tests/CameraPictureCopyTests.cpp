// A lens camera whose target starts as the camera picture shows the picture's bytes exactly.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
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
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace BV {
namespace {

namespace Lenses = Diorel::Infrastructure;

// The picture is wider than high, so a copy with its sides swapped or its rows misread can't
// match. One row is 256 bytes and the whole picture 9216, which is the length that the comparison
// with camera_ expects of the output.
constexpr int WIDTH = 64;
constexpr int HEIGHT = 36;

// The output's bytes as a consumer sees them, top row first: an output turned upside down
// (the OpenGL renderer's, whose rows run from the bottom) is read from its last row.
std::vector<std::uint8_t> readBack(const TextureWithTransformPtr& output) {
    // An absent output, or a texture of another back end, gives an empty vector; the caller's
    // comparison then fails as a difference in size, without a null being followed.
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
    // In glm's column order the third column is the shift, so this matrix takes (x, y) to (x, 1 -
    // y): y 0.25 becomes 0.75. An output with any other transform fails the expectation, because
    // the bytes below could then not be put in order by swapping rows.
    const glm::mat3 yFlip(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(output->transform == glm::mat3(1.0f) || output->transform == yFlip);
    if (output->transform == yFlip) {
        const std::size_t row = std::size_t(gl->getWidth()) * 4;
        // Half the rows are enough, as each step swaps a pair: of 36 rows, row 0 goes with row 35
        // and row 17 with row 18. Running over the full height would swap them back.
        for (std::size_t y = 0; y < gl->getHeight() / 2; ++y)
            std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(y * row),
                             bytes.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                             bytes.begin() + static_cast<std::ptrdiff_t>((gl->getHeight() - 1 - y) * row));
    }
    return bytes;
}

class CameraPictureCopyTest : public ::testing::Test {
protected:
    // The host's context comes before the CoreManager, which is given that context. image_ points
    // into camera_ and frees nothing, so camera_ must keep its storage while frames are processed;
    // it is also declared earlier, so it is destroyed later.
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
    // Reverse order of creation: the core releases its resources while the host's context still
    // exists, and the folder with the lens archive goes last.
    void TearDown() override {
        core_.reset();
        host_.reset();
        folder_.reset();
    }

    // Loads a lens and checks that it is a scene lens drawn by the forward renderer. The ASSERT
    // macros leave this helper alone and not the test, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE. renderer_ is borrowed from the lens context and is valid while that
    // lens is loaded.
    void useLens(const Lenses::SceneLensDescription& description) {
        const std::string archive = folder_->path() + "/lens.lns";
        Lenses::writeSceneLensArchive(description, folder_->path() + "/lens", archive);
        auto lens = std::make_shared<ComplexEffectDescriptor>();
        lens->id = "lens";
        lens->path = ZFileSystem::adoptPath(archive);
        // Blocking, so the effect can be asked for right after useComplexEffect; a lens loaded
        // without it is still pending at that point.
        lens->blockingLoad = true;
        core_->useComplexEffect(lens);
        auto scene = std::dynamic_pointer_cast<Lenses::DiorelComplexEffect>(core_->getComplexEffect());
        ASSERT_TRUE(scene);
        renderer_ = dynamic_cast<Diorel::Rendering::ForwardRenderer*>(
            scene->getHost()->getScene()->getLensContext()->getSharedResources().getRenderer());
        ASSERT_NE(renderer_, nullptr);
    }

    // The output's bytes.
    std::vector<std::uint8_t> frame() {
        auto output = core_->processFrameToTexture(&image_, Timestamp{}, false, config_);
        return readBack(output.firstTexture);
    }

    std::unique_ptr<Testing::GLTestContext> host_;
    std::optional<QuorTesting::TempFolder> folder_;
    std::vector<std::uint8_t> camera_ = std::vector<std::uint8_t>(WIDTH * HEIGHT * 4);
    ImageObjC image_;
    std::shared_ptr<ImageProcessingConfig> config_;
    std::unique_ptr<CoreManager> core_;
    Diorel::Rendering::ForwardRenderer* renderer_ = nullptr;
};

TEST_F(CameraPictureCopyTest, ALensShowingThePictureAloneOutputsTheCameraBytes) {
    ASSERT_NO_FATAL_FAILURE(useLens({}));
    // The first output is dropped and the second compared, so the check is made on a lens that has
    // already drawn a frame.
    frame();
    EXPECT_EQ(frame(), camera_);
}

}  // namespace
}  // namespace BV
