// The frame the trackers get: the camera's own when they accept its colour space, else a
// converted copy in one they accept, grey first.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <unordered_set>

#include "Src/CoreManager/TrackingImageConverter.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

namespace BV {
namespace {

TEST(TrackingImageConverter, ConvertsOnlyFramesTheTrackersRefuse) {
    // Two pixels: red and white.
    std::array<std::uint8_t, 8> rgba{255, 0, 0, 255, 255, 255, 255, 255};
    // Two pixels in one row, 8 bytes per row, viewed in place without a copy.
    ImageObjC frame(rgba.data(), 2, 1, 8, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
    TrackingImageConverter converter;
    using Spaces = Tracking::ImageTrackingParameters::ColorSpaces;
    // Comparing addresses shows that an accepted frame is passed through and not copied. The same
    // pointer also comes back when no conversion applies, so a caller has to look at the result's
    // colour space.
    EXPECT_EQ(converter.convert(&frame, Spaces{ColorSpace::RGBA, ColorSpace::Grayscale}), &frame);
    EXPECT_EQ(converter.convert(&frame, Spaces{}), &frame) << "nothing asked for";
    EXPECT_EQ(converter.convert(nullptr, Spaces{ColorSpace::Grayscale}), nullptr);
    EXPECT_EQ(converter.convert(&frame, Spaces{ColorSpace::DepthStencil}), &frame) << "no converter reaches it";

    const ImageObjC* grey = converter.convert(&frame, Spaces{ColorSpace::Grayscale, ColorSpace::RGBY});
    ASSERT_NE(grey, &frame);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->colorSpace, ColorSpace::Grayscale);
    ASSERT_EQ(grey->width, 2);
    ASSERT_EQ(grey->height, 1);
    const auto* pixels = grey->data;
    // Full-range luma: 0.299 * 255 is about 76 for red, and white stays 255 where video range
    // would give 235.
    EXPECT_NEAR(pixels[0], 76, 2) << "red's luma";
    EXPECT_EQ(pixels[1], 255);

    // In blue-first order the first pixel is red and the second has blue 10. After the swap red's
    // 255 is byte 0, and the 10 moves from byte 4 to byte 6.
    std::array<std::uint8_t, 8> bgra{0, 0, 255, 255, 10, 20, 30, 255};
    ImageObjC blueFirst(bgra.data(), 2, 1, 8, ColorSpace::BGRA, ImageBase::doNothingDeallocator);
    const ImageObjC* swapped = converter.convert(&blueFirst, Spaces{ColorSpace::RGBA});
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->colorSpace, ColorSpace::RGBA);
    const auto* swappedPixels = swapped->data;
    EXPECT_EQ(swappedPixels[0], 255);
    EXPECT_EQ(swappedPixels[6], 10);
}

}  // namespace
}  // namespace BV
