// Mask textures on the OpenGL back end: one GPU texture per mask label, refreshed with the latest mask on every
// call and made anew when the mask's size changes; textures handed out before keep the old one.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Src/CoreManager/ContextProviders/SegmentationMaskProvider.h"
#include "Src/Diorel/Components/Data/Segmentation.h"
#include "Src/Diorel/Components/Data/SegmentationMask.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Resources/TextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/gl/GLTestContext.h"

using namespace BV::Diorel;

namespace {

using MaskData = BV::Tracking::Segmentation::TrackerData::MaskData;

std::shared_ptr<BV::ImageObjC> grayMask(int width, int height, unsigned char value) {
    auto image = std::make_shared<BV::ImageObjC>(width, height, BV::ColorSpace::Grayscale, true);
    for (int y = 0; y < height; ++y)
        std::memset(image->data + y * image->bytesPerRow, value, static_cast<std::size_t>(width));
    return image;
}

class MaskTextures : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<BV::Testing::GLTestContext>();
        resources =
            std::make_unique<Infrastructure::SharedResources>(std::make_shared<Rendering::OpenGL::GLResolver>());
        session = std::make_unique<Infrastructure::SharedResources::Session>(*resources);
        scene = Testing::makeScene();
        segmentation = std::make_shared<Components::Segmentation>(scene.get());
        mask =
            segmentation->registerSystem("people", std::make_shared<Primitives::BinAsset>(scene.get(), nullptr)).lock();
        mask->provider().registerMask("person");
    }
    void TearDown() override {
        mask.reset();
        segmentation.reset();
        scene.reset();
        session.reset();
        resources.reset();
        context.reset();
    }
    void frame(std::shared_ptr<BV::ImageObjC> image) {
        BV::TrackingData data;
        MaskData person;
        person.image = std::move(image);
        data.segmentationTrackerData->segmentedMasks = {{"people", {{"person", person}}}};
        data.segmentationTrackerData->systemAvailability = {{"people", true}};
        segmentation->update(&data);
    }
    static BV::Graphics::INativeTexture* nativeOf(const std::shared_ptr<Primitives::Texture>& texture) {
        return texture->getProvider()->acquire().resource;
    }

    std::unique_ptr<BV::Testing::GLTestContext> context;
    std::unique_ptr<Infrastructure::SharedResources> resources;
    std::unique_ptr<Infrastructure::SharedResources::Session> session;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<Components::Segmentation> segmentation;
    std::shared_ptr<Components::SegmentationMask> mask;
};

TEST_F(MaskTextures, OneGpuTexturePerLabelUntilTheSizeChanges) {
    EXPECT_FALSE(mask->hasMaskTexture("person"));
    EXPECT_THROW(mask->getMaskTexture("person"), BV::Exception);

    frame(grayMask(96, 96, 200));
    ASSERT_TRUE(mask->hasMaskTexture("person"));
    const auto first = mask->getMaskTexture("person");
    const auto second = mask->getMaskTexture("person");
    EXPECT_NE(first, second);
    ASSERT_NE(nativeOf(first), nullptr);
    EXPECT_EQ(nativeOf(first), nativeOf(second));
    EXPECT_EQ(nativeOf(first)->getFormat(), BV::Graphics::INativeTexture::Format::Luminance8);
    EXPECT_EQ(first->getWidth(), 96u);

    frame(grayMask(64, 48, 10));
    const auto resized = mask->getMaskTexture("person");
    EXPECT_NE(nativeOf(resized), nativeOf(first));
    EXPECT_EQ(resized->getWidth(), 64u);
    EXPECT_EQ(resized->getHeight(), 48u);
    EXPECT_EQ(first->getWidth(), 96u);  // kept, no longer updated
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
