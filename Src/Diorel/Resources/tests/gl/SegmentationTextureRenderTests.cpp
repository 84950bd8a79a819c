// The segmentation texture on the GL back end (headless llvmpipe): the mask uploaded as
// the mask provider computed it (padded rows included, once per segmentation update,
// doubled for a stereo layout), and refined by the guided filter with the camera picture
// as guide at half the camera's size; the declared size follows the uploaded mask.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/tests/EffectsTestSupport.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/tests/support/FakeSegmentationMasks.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"

namespace {

using namespace BV::Diorel;
using BV::Testing::Pixel;
using Format = BV::Graphics::INativeTexture::Format;
using Resources::SegmentationTextureProvider;

// A mask whose value rises by 3 per column and 5 per row, with a hole of zeros, at a row
// stride of `padding` bytes more than its width.
std::shared_ptr<BV::ImageObjC> gradientMask(int width, int height, int padding = 0) {
    const std::size_t stride = static_cast<std::size_t>(width + padding);
    auto* pixels = BV::ImageBase::defaultAllocator(stride * static_cast<std::size_t>(height));
    std::memset(pixels, 0xee, stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool hole = x >= width / 4 && x < width / 2 && y >= height / 4 && y < height / 2;
            pixels[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] =
                hole ? 0 : static_cast<unsigned char>((3 * x + 5 * y) % 256);
        }
    return std::make_shared<BV::ImageObjC>(pixels, width, height, stride, BV::ColorSpace::Grayscale,
                                           BV::ImageBase::Deallocator(&BV::ImageBase::defaultDeallocator));
}

class SegmentationTextureRenderTest : public BV::Testing::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        if (IsSkipped())
            return;
        lens = std::make_unique<Testing::SegmentationScene>();
    }
    void TearDown() override {
        provider.reset();
        lens.reset();
        camera.reset();
        EffectsTest::TearDown();
    }
    void makeProvider(const std::string& mask) {
        provider = std::make_shared<SegmentationTextureProvider>(lens->scene.get());
        provider->setModel(lens->model());
        provider->setSelectedMask(mask);
        provider->load(Resources::LoadHint::Background);
    }
    // The camera: black left of the middle column, white from it.
    void setCamera(std::uint32_t width, std::uint32_t height) {
        std::vector<Pixel> pixels;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                pixels.push_back(x < width / 2 ? Pixel{0, 0, 0, 255} : Pixel{255, 255, 255, 255});
        camera = std::make_shared<BV::TextureWithTransform>(texture(width, height, pixels), glm::mat3(1.0f));
        lens->scene->updateCameraAndBackgroundTexture(camera, camera);
    }
    void frame() {
        lens->trackingUpdate();
        provider->render(*renderer);
    }
    // The red channel of every texel, first row first.
    std::vector<int> reds(const std::shared_ptr<BV::Graphics::INativeTexture>& source) {
        std::vector<int> values;
        for (const Pixel& p : read(source))
            values.push_back(p[0]);
        return values;
    }
    static std::vector<int> valuesOf(const BV::ImageBase& image) {
        std::vector<int> values;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                values.push_back(
                    image.data[static_cast<std::size_t>(y) * image.bytesPerRow + static_cast<std::size_t>(x)]);
        return values;
    }

    std::unique_ptr<Testing::SegmentationScene> lens;
    std::shared_ptr<BV::TextureWithTransform> camera;
    std::shared_ptr<SegmentationTextureProvider> provider;
};

TEST_F(SegmentationTextureRenderTest, TheMaskIsUploadedOncePerUpdateWithItsRowStride) {
    makeProvider("sky");
    frame();
    EXPECT_EQ(provider->acquireInternal(), nullptr) << "no mask yet";
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);

    // A ready mask is not enough: until a render has made the output texture the provider
    // is Idle, and the tracking update declares nothing.
    const auto mask = gradientMask(24, 16, 8);
    lens->masks().images["sky"] = mask;
    lens->trackingUpdate();
    ASSERT_TRUE(lens->masks().isMaskReady("sky"));
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
    EXPECT_EQ(provider->getWidth(), 0u);
    frame();
    const auto output = provider->getOutputTexture();
    ASSERT_TRUE(output);
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Loaded);
    EXPECT_EQ(output->getFormat(), Format::Luminance8);
    EXPECT_EQ(provider->getWidth(), 24u);
    EXPECT_EQ(provider->getHeight(), 16u);
    EXPECT_EQ(reds(output), valuesOf(*mask));
    EXPECT_EQ(provider->getTransform(), glm::mat3(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f));

    // Without a new update a render uploads nothing; the next update does, in place.
    lens->masks().images["sky"] = gradientMask(24, 16);
    std::memset(lens->masks().images["sky"]->data, 200, 24 * 16);
    provider->render(*renderer);
    EXPECT_EQ(reds(output), valuesOf(*mask));
    frame();
    EXPECT_EQ(provider->getOutputTexture(), output);
    EXPECT_EQ(reds(output), std::vector<int>(24 * 16, 200));

    // The mask changes size: the tracking update declares it before the render draws it.
    lens->masks().images["sky"] = gradientMask(12, 10);
    lens->trackingUpdate();
    EXPECT_EQ(provider->getWidth(), 12u);
    EXPECT_EQ(provider->getHeight(), 10u);
    provider->render(*renderer);
    EXPECT_EQ(reds(provider->getOutputTexture()), valuesOf(*gradientMask(12, 10)));

    // Another mask selected: registered by the next load, not by a render; until then
    // the provider is Idle and the texture keeps its last content.
    const std::vector<int> shown = reds(provider->getOutputTexture());
    provider->setSelectedMask("person");
    lens->masks().images["person"] = gradientMask(8, 8);
    frame();
    EXPECT_FALSE(lens->masks().registered.contains("person"));
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
    EXPECT_EQ(reds(provider->getOutputTexture()), shown);
    provider->load(Resources::LoadHint::Background);
    EXPECT_TRUE(lens->masks().registered.contains("person"));
    frame();
    EXPECT_EQ(reds(provider->getOutputTexture()), valuesOf(*gradientMask(8, 8)));

    // Without a model the last texture stays and is no longer updated.
    const auto last = provider->getOutputTexture();
    provider->setModel(nullptr);
    frame();
    EXPECT_EQ(provider->getOutputTexture(), last);
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Idle);
}

TEST_F(SegmentationTextureRenderTest, AStereoLayoutStacksTheMaskTwice) {
    makeProvider("sky");
    auto config = std::make_shared<BV::ImageProcessingConfig>();
    config->stereoMode = 0;
    lens->scene->getSystem<Infrastructure::TrackingSystem>()->setImageProcessingConfig(config);
    const auto mask = gradientMask(256, 144, 4);
    lens->masks().images["sky"] = mask;
    frame();
    lens->trackingUpdate();
    EXPECT_EQ(provider->getWidth(), 256u);
    EXPECT_EQ(provider->getHeight(), 288u);
    const auto values = reds(provider->getOutputTexture());
    ASSERT_EQ(values.size(), 256u * 288u);
    const std::vector<int> half = valuesOf(*mask);
    EXPECT_EQ(std::vector<int>(values.begin(), values.begin() + 256 * 144), half);
    EXPECT_EQ(std::vector<int>(values.begin() + 256 * 144, values.end()), half);
}

// The filter sees a coarse mask stepping at its middle column and the camera stepping at
// its middle column: the output at half the camera's size keeps the step sharp there.
TEST_F(SegmentationTextureRenderTest, TheGuidedPathDrawsAtHalfTheCameraSize) {
    setCamera(1281, 721);
    makeProvider("sky");
    provider->setUseGuidedFilterWhenAvailable(true);
    auto mask = std::make_shared<BV::ImageObjC>(96, 168, BV::ColorSpace::Grayscale, true);
    for (int y = 0; y < 168; ++y)
        std::memset(mask->data + static_cast<std::size_t>(y) * mask->bytesPerRow + 48, 255, 48);
    lens->masks().images["sky"] = mask;
    frame();
    const auto output = provider->getOutputTexture();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->getWidth(), 640u);
    EXPECT_EQ(output->getHeight(), 360u);
    EXPECT_EQ(output->getFormat(), Format::RGBA8);
    // The declared size and format follow the uploaded mask, not the filter's output.
    EXPECT_EQ(provider->getWidth(), 96u);
    EXPECT_EQ(provider->getColorspace(), Format::Luminance8);
    lens->trackingUpdate();
    EXPECT_EQ(provider->getHeight(), 168u);
    EXPECT_EQ(provider->getColorspace(), Format::Luminance8);
    ASSERT_TRUE(provider->getGuidedFilter());
    EXPECT_FLOAT_EQ(provider->getGuidedFilter()->getEpsilonSq(), 0.005f);
    EXPECT_EQ(provider->getLoadStatus(), Resources::LoadStatus::Loaded);

    const std::vector<int> values = reds(output);
    const std::size_t row = 180 * 640;
    EXPECT_LT(values[row + 300], 64);
    EXPECT_GT(values[row + 340], 191);
    EXPECT_LT(values[row + 20], 64);
    EXPECT_GT(values[row + 620], 191);
}

TEST_F(SegmentationTextureRenderTest, HairMultipliesAndEveryOtherMaskSmoothSteps) {
    setCamera(192, 336);
    const struct {
        const char* mask;
        const char* define;
    } rows[] = {{"hair", "MASK_PROCESSING_MULTIPLICATION"}, {"sky", "MASK_PROCESSING_SMOOTH_STEP"}};
    lens->masks().labels.insert("Hair");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mask);
        makeProvider(row.mask);
        provider->updateOptions([](Resources::SegmentationTextureOptions& o) { o.guidedFilterEnabled = true; });
        lens->masks().images[row.mask] = gradientMask(96, 168);
        frame();
        ASSERT_TRUE(provider->getGuidedFilter());
        Rendering::FlatContent& content = renderer->getFlatContent();
        const Rendering::FlatPass& pass =
            content.getWritablePass(content.findOrAddMaterialPasses(*provider->getGuidedFilter()->getMixerMaterial()));
        ASSERT_TRUE(pass.defines);
        int masks = 0;
        for (const char* name :
             {"MASK_PROCESSING_SCALE", "MASK_PROCESSING_SMOOTH_STEP", "MASK_PROCESSING_MULTIPLICATION"})
            masks += static_cast<int>(pass.defines->count(BV::PooledString(name)));
        EXPECT_EQ(masks, 1);
        EXPECT_EQ(pass.defines->count(BV::PooledString(row.define)), 1u);
    }
    // The lens's epsilon is kept only: every frame filters with the fixed squared epsilon.
    provider->updateOptions([](Resources::SegmentationTextureOptions& o) { o.guidedFilterEpsilon = 0.2; });
    provider->load(Resources::LoadHint::Background);
    frame();
    EXPECT_FLOAT_EQ(provider->getGuidedFilter()->getEpsilonSq(), 0.005f);
}

}  // namespace
