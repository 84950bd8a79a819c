/*
 * Checks resizing, turning and mirroring through the position of marked pixels, and the reuse of
 * the rotator's images through pointer comparison. The test frame gives its four quadrants
 * different colours, so a single corner pixel of the output tells which source corner it came
 * from. Target sizes are those of the finished image, after any turn.
 */
#include "Src/Image/Conversion/ImageDownscaleRotator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace BV {
namespace {

// Red marks the horizontal half and green the vertical one. The corners read, as red and green:
// top-left 0, 0; top-right 255, 0; bottom-left 0, 255; bottom-right 255, 255.
ImageObjC frame(int w, int h) {
    ImageObjC image(w, h, ColorSpace::RGBA, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = image.data + y * image.bytesPerRow + 4 * x;
            p[0] = static_cast<unsigned char>(x < w / 2 ? 0 : 255);  // right half bright
            p[1] = static_cast<unsigned char>(y < h / 2 ? 0 : 255);  // bottom half bright
            p[2] = 0;
            p[3] = 255;
        }
    return image;
}

TEST(ImageDownscaleRotator, NothingToDoReturnsTheInputItself) {
    ImageDownscaleRotator rotator;
    ImageObjC input = frame(8, 4);
    auto result = rotator.transformAndResizeImage(input, RectTransform(0), {8, 4});
    // The input is a local variable, so the pointer returned here must not delete it.
    EXPECT_EQ(result.get(), &input);
}

TEST(ImageDownscaleRotator, ResizesBeforeTurningAndReusesItsImages) {
    ImageDownscaleRotator rotator;
    ImageObjC input = frame(1280, 720);
    auto first = rotator.transformAndResizeImage(input, RectTransform(1), {360, 640});
    ASSERT_EQ(first->width, 360);
    ASSERT_EQ(first->height, 640);
    EXPECT_EQ(first->colorSpace, ColorSpace::RGBA);
    // Turned clockwise: the source's bottom-left (dark red, bright green) is now top-left.
    EXPECT_EQ(first->data[0], 0);
    EXPECT_EQ(first->data[1], 255);
    // Saved before the second call on purpose. Both results are the same object, so comparing
    // their data pointers afterwards would hold even if the pixels had been reallocated.
    const unsigned char* firstPixels = first->data;
    auto second = rotator.transformAndResizeImage(input, RectTransform(1), {360, 640});
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(second->data, firstPixels);  // no new image for the same sizes
}

TEST(ImageDownscaleRotator, ANewSizeReplacesTheCachedImage) {
    ImageDownscaleRotator rotator;
    ImageObjC input = frame(16, 8);
    // The steps change the height alone and then the width alone, so a cache that compared only
    // one dimension would fail.
    for (ImageSize size : {ImageSize{8, 4}, ImageSize{8, 6}, ImageSize{10, 6}}) {
        auto result = rotator.transformAndResizeImage(input, RectTransform(0), size);
        EXPECT_EQ(result->width, size.width);
        EXPECT_EQ(result->height, size.height);
    }
}

TEST(ImageDownscaleRotator, MirrorsAfterTurning) {
    ImageDownscaleRotator rotator;
    ImageObjC input = frame(8, 4);
    // Turn clockwise, then mirror left-right: top-left comes from the source's top-left.
    auto result = rotator.transformAndResizeImage(input, RectTransform(1 | 8), {4, 8});
    ASSERT_EQ(result->width, 4);
    // The order shows in this corner. Turning first and then mirroring brings the source's
    // top-left here, 0, 0; mirroring first would bring the bottom-right, 255, 255.
    EXPECT_EQ(result->data[0], 0);
    EXPECT_EQ(result->data[1], 0);
    // Only a mirror, same size.
    auto flipped = rotator.transformAndResizeImage(input, RectTransform(4), {8, 4});
    // Bright green at the top means the bottom half has moved up, so this mirror is top to bottom.
    EXPECT_EQ(flipped->data[1], 255);
}

}  // namespace
}  // namespace BV
