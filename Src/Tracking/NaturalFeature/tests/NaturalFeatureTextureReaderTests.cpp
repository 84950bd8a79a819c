/*
 * Checks, with a real upload and readback, that a tracker's texture reader gives up its image when
 * the tracker releases its GL resources and can still read afterwards.
 */
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/NaturalFeature/NaturalFeatureTracker.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using BV::ColorSpace;
using BV::ImageObjC;

struct NaturalFeatureTextureReader : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    BV::Testing::GLTestContext context;
};

std::shared_ptr<BV::TextureBase> uploadedPattern() {
    ImageObjC image(3, 2, ColorSpace::RGBA, true);
    // Byte i goes to row i / 12, column i % 12, as a row is 3 pixels of 4 bytes; stepping by
    // bytesPerRow allows for padded rows. Values wrap at 256: i = 13 gives 265, stored as 9.
    for (int i = 0; i < 3 * 2 * 4; ++i)
        image.data[i / 12 * image.bytesPerRow + i % 12] = static_cast<unsigned char>(20 * i + 5);
    std::shared_ptr<BV::TextureBase> texture(BV::OpenGL::createTextureToRead(3, 2, ColorSpace::RGBA));
    texture->loadImage(&image);
    return texture;
}

TEST_F(NaturalFeatureTextureReader, ReleasingTheGLResourcesDropsTheReadersObjectsAndImage) {
    BV::NaturalFeatureTracker tracker(BV::NaturalFeatureTracker::Parameters{});
    const auto texture = uploadedPattern();
    BV::TextureReader& reader = tracker.getTextureReader();
    auto first = reader.readTextureToImage(texture);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data[0], 5);
    EXPECT_EQ(reader.readTextureToImage(texture), first);  // kept between reads
    const std::weak_ptr<ImageObjC> kept = first;
    // The test's own reference has to go, or the weak pointer could not expire even after the
    // reader let go.
    first.reset();

    tracker.clearOpenGlResources();
    EXPECT_TRUE(kept.expired());
    // The reader makes its objects again on the next read.
    const auto again = reader.readTextureToImage(texture);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width, 3);
    // Second row, second pixel is i = 16: 325 wraps to 69.
    EXPECT_EQ(again->data[again->bytesPerRow + 4], static_cast<unsigned char>(20 * 16 + 5));
}

}  // namespace
