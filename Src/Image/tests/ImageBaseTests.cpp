/*
 * Pins down how ImageBase lays out, wraps, views, clones, converts and releases pixel memory, and
 * what the path, quality and colour-space name helpers answer. Most tests build a tiny image, or
 * wrap a local buffer with a deallocator that does nothing, and compare pointers, strides and
 * sizes with exact numbers. Views and wrapping images borrow their memory, so the source is
 * declared before them and outlives them. The YCbCr offsets rest on one layout rule: height rows
 * of luma, then half as many rows of chroma at the same stride.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/ImagePaths.h"
#include "testing/base/TempFolder.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using BV::ColorSpace;
using BV::ImageBase;

// 640 * 480 gives 307200 luma bytes, and chroma takes half of that, 153600. The stride and
// bytesPerPixel describe the luma plane only.
TEST(ImageBase, AllocatedYCbCrKeepsTheChromaPlaneAfterTheLumaInOneBlock) {
    ImageBase image(640, 480, ColorSpace::YCbCr, true);
    EXPECT_EQ(image.bytesPerRow, 640u);
    EXPECT_EQ(image.bytesPerPixel, 1);
    EXPECT_EQ(image.additionalDataSize, 153600u);
    EXPECT_EQ(image.additionalData, image.data + 307200);
    EXPECT_EQ(image.additionalData[153599], 0);  // the block spans both planes and was zeroed
}

TEST(ImageBase, WrappedYCbCrFindsOrKeepsItsPlane) {
    std::vector<unsigned char> frame(64 * 4 + 64 * 4 / 2);
    // Without a plane argument the chroma is taken to start right behind the luma, at 4 * 64 =
    // 256, with 256 / 2 = 128 bytes. A plane passed by the caller wins over that derived position.
    ImageBase implicit(frame.data(), 64, 4, 64, ColorSpace::YCbCr, &ImageBase::doNothingDeallocator);
    EXPECT_EQ(implicit.additionalData, frame.data() + 4 * 64);
    EXPECT_EQ(implicit.additionalDataSize, 128u);
    unsigned char plane[128];
    ImageBase explicitPlane(frame.data(), 64, 4, 64, ColorSpace::YCbCr, &ImageBase::doNothingDeallocator, plane, 128);
    EXPECT_EQ(explicitPlane.additionalData, plane);
}

TEST(ImageBase, RegionViewsAlignYCbCrToBlocksAndClampToTheSource) {
    ImageBase source(64, 64, ColorSpace::YCbCr, true);
    ImageBase view(source, 3, 5, 10, 10, false, &ImageBase::doNothingDeallocator);
    EXPECT_EQ(view.width, 10);
    EXPECT_EQ(view.height, 10);
    // One chroma sample covers 2x2 pixels, so the start (3, 5) is rounded down to the even (2, 4).
    EXPECT_EQ(view.data, source.data + 4 * 64 + 2);
    // Luma row 4 is chroma row 2. The byte column stays 2, because a chroma pair takes two bytes
    // for every two pixels.
    EXPECT_EQ(view.additionalData, source.additionalData + 2 * 64 + 2);
    // An odd start widens an odd size to whole blocks on both sides.
    ImageBase odd(source, 3, 5, 9, 9, false, &ImageBase::doNothingDeallocator);
    // Columns 3 to 11 touch the blocks spanning 2 to 11, which makes 10; rows 5 to 13 become 4 to
    // 13. The even size of the view above stays 10 although its start moved as well.
    EXPECT_EQ(odd.width, 10);
    EXPECT_EQ(odd.height, 10);
    // A view that starts below the picture has no chroma left, not a wrapped size.
    ImageBase below(source, 0, 70, 2, 2, false, &ImageBase::doNothingDeallocator);
    EXPECT_EQ(below.additionalDataSize, 0u);

    // RGBA needs no block alignment. The stride is 50 * 4 = 200, which the offsets in the table
    // are built on.
    ImageBase rgba(50, 20, ColorSpace::RGBA, true);
    const struct {
        int x, y, w, h;
        int width, height;
        std::size_t offset;  // bytes from the source's first pixel
    } cases[] = {
        {-4, 0, 100, 10, 50, 10, 0},
        {0, -3, 10, 100, 10, 20, 0},
        {30, 15, 100, 100, 20, 5, 15 * 200 + 30 * 4},  // cut at the right and bottom edges
        {30, 15, 8, 2, 8, 2, 15 * 200 + 30 * 4},       // inside: unchanged
    };
    for (const auto& c : cases) {
        // With the flag set, a negative start moves to 0 and the size is cut to what the source
        // has left: from (30, 15) that is 50 - 30 = 20 columns and 20 - 15 = 5 rows.
        ImageBase clamped(rgba, c.x, c.y, c.w, c.h, true, &ImageBase::doNothingDeallocator);
        EXPECT_EQ(clamped.width, c.width) << c.x << ", " << c.y;
        EXPECT_EQ(clamped.height, c.height) << c.x << ", " << c.y;
        EXPECT_EQ(clamped.data, rgba.data + c.offset) << c.x << ", " << c.y;
        EXPECT_EQ(clamped.additionalData, nullptr);
    }
    // Without the flag the rectangle is taken as it is.
    ImageBase unclamped(rgba, 30, 15, 100, 100, false, &ImageBase::doNothingDeallocator);
    // Only the size is read, since this view reaches beyond the 50 columns of its source and its
    // pixels must not be touched.
    EXPECT_EQ(unclamped.width, 100);
}

TEST(ImageBase, CloneRoundsTheStrideUpToFourBytesUnlessKept) {
    ImageBase source(3, 2, ColorSpace::RGB, false);
    // The 18 bytes are numbered from 1, so row 1, at byte 9 of the unpadded source, begins with
    // the value 10.
    std::iota(source.data, source.data + 18, 1);
    std::unique_ptr<ImageBase> packed(source.clone(false));
    EXPECT_EQ(packed->bytesPerRow, 12u);
    EXPECT_EQ(packed->data[12], 10);  // row 1 starts at its new stride
    std::unique_ptr<ImageBase> kept(source.clone(true));
    EXPECT_EQ(kept->bytesPerRow, 9u);
    EXPECT_EQ(std::memcmp(kept->data, source.data, 18), 0);
}

// A view's last row ends where its source does: cloning it copies that row's
// pixels only, never the rest of a full source stride.
TEST(ImageBase, CloneOfAViewAtTheCornerCopiesOnlyItsPixels) {
    ImageBase source(8, 4, ColorSpace::RGBA, false);
    std::iota(source.data, source.data + 128, 0);
    // The source stride is 32, so the view starts at 2 * 32 + 4 * 4 = 80 and its last row at 112.
    // Just 16 bytes remain there before the block of 128 ends, half a stride.
    ImageBase corner(source, 4, 2, 4, 2, false, &ImageBase::doNothingDeallocator);
    std::unique_ptr<ImageBase> kept(corner.clone(true));
    EXPECT_EQ(kept->bytesPerRow, 32u);
    EXPECT_EQ(std::memcmp(kept->data, source.data + 80, 16), 0);
    EXPECT_EQ(std::memcmp(kept->data + 32, source.data + 112, 16), 0);
}

TEST(ImageBase, FlippingYCbCrTurnsLumaAndChromaAsOneBlock) {
    // 16 luma bytes and 8 chroma bytes make six rows of four, each filled below with its own row
    // number.
    ImageBase image(4, 4, ColorSpace::YCbCr, false);
    for (int row = 0; row < 6; ++row)  // four luma rows, then two chroma rows
        std::memset(image.data + row * 4, row, 4);
    ASSERT_EQ(image.additionalData, image.data + 16);
    image.flipVertically();
    // All six rows trade places, so the chroma rows 5 and 4 now lie first, where the luma began.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(image.data[row * 4], 5 - row) << row;
}

TEST(ImageBase, ChromaPlaneImageIsHalfTheSize) {
    ImageBase image(8, 4, ColorSpace::YCbCr, true);
    // Each 2x2 block has one two-byte chroma pixel, so 8x4 luma gives a 4x2 image. It points into
    // the memory of the source, which has to outlive it.
    ImageBase plane = image.imageFromAdditionalDataPlane();
    EXPECT_EQ(plane.width, 4);
    EXPECT_EQ(plane.height, 2);
    EXPECT_EQ(plane.data, image.additionalData);
    EXPECT_EQ(plane.colorSpace, ColorSpace::RY);
}

// A plane in the released block goes with it; one elsewhere is kept.
TEST(ImageBase, ConversionToRgbaForgetsAPlaneInsideTheOldBlock) {
    // 2 * 2 * 3 = 12 colour bytes are followed by a 4-byte plane in the same block; the second
    // vector stands for a plane allocated on its own.
    std::vector<unsigned char> block(2 * 2 * 3 + 4), elsewhere(4);
    ImageBase inside(block.data(), 2, 2, 6, ColorSpace::RGB, &ImageBase::doNothingDeallocator, block.data() + 12, 4);
    inside.convertRGBtoRGBA();
    EXPECT_EQ(inside.additionalData, nullptr);
    EXPECT_EQ(inside.additionalDataSize, 0u);
    ImageBase outside(block.data(), 2, 2, 6, ColorSpace::RGB, &ImageBase::doNothingDeallocator, elsewhere.data(), 4);
    outside.convertRGBtoRGBA();
    EXPECT_EQ(outside.additionalData, elsewhere.data());
    EXPECT_EQ(outside.additionalDataSize, 4u);
}

TEST(ImageBase, CopyInOneBufferWidensRowsFromTheLastOneDown) {
    std::vector<unsigned char> buffer(36, 0);
    for (int row = 0; row < 3; ++row)
        std::memset(buffer.data() + row * 8, row + 1, 8);
    // The new stride comes before the old one in the arguments. Row 1 moves from byte 8 to 12 and
    // would cover bytes 12 to 19, so row 2, still at 16, has to be moved to 24 first.
    ImageBase::copyDataPreservingBytesPerRow(buffer.data(), buffer.data(), 12, 8, 3);
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(buffer[row * 12 + i], row + 1) << row;
    // Narrowing needs the opposite order: row 2 written first at 16 would hit row 1, which still
    // occupies bytes 12 to 19.
    ImageBase::copyDataPreservingBytesPerRow(buffer.data(), buffer.data(), 8, 12, 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(buffer[row * 8 + 7], row + 1);
}

TEST(ImageBase, CallerPixelsAreReleasedExactlyOnce) {
    int releases = 0;
    unsigned char pixels[16] = {};
    {
        ImageBase image(pixels, 2, 2, 8, ColorSpace::RGBA, [&](unsigned char* p) {
            EXPECT_EQ(p, pixels);
            ++releases;
        });
        // The deallocator runs at once with the caller's pointer, and data becomes null, so the
        // destructor must find nothing left to release.
        image.freeData();
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(releases, 1);
    }
    EXPECT_EQ(releases, 1);  // destruction after freeData releases nothing more

    releases = 0;
    {
        // Declared in the outer scope to outlive the image it takes from. The count stays 0 when
        // the emptied source is destroyed and reaches 1 only when this one goes.
        ImageBase moved;
        {
            ImageBase image(pixels, 2, 2, 8, ColorSpace::RGBA, [&](unsigned char*) { ++releases; });
            moved = std::move(image);
            EXPECT_EQ(image.data, nullptr);
        }
        EXPECT_EQ(releases, 0);
    }
    EXPECT_EQ(releases, 1);
}

TEST(ImageBase, ConversionsRewriteChannels) {
    ImageBase image(2, 1, ColorSpace::RGB, false);
    const unsigned char rgb[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(image.data, rgb, 6);
    image.convertRGBtoRGBA();
    EXPECT_EQ(image.colorSpace, ColorSpace::RGBA);
    EXPECT_EQ(image.bytesPerRow, 8u);
    const unsigned char rgba[8] = {1, 2, 3, 255, 4, 5, 6, 255};
    EXPECT_EQ(std::memcmp(image.data, rgba, 8), 0);
    image.data[3] = 7;  // the swap makes every pixel opaque
    image.convertRgbaToBgra();
    const unsigned char bgra[8] = {3, 2, 1, 255, 6, 5, 4, 255};
    EXPECT_EQ(std::memcmp(image.data, bgra, 8), 0);
    EXPECT_EQ(image.colorSpace, ColorSpace::BGRA);

    // The 42 is a marker: a BGRA source already has alpha, so the call returns false and must
    // leave the output alone.
    std::vector<unsigned char> out{42};
    ColorSpace cs = ColorSpace::BGRA;
    EXPECT_FALSE(ImageBase::addAlphaToColorBuffer(out, image.data, cs, 2, 1, 7));
    EXPECT_EQ(out, std::vector<unsigned char>{42});
    cs = ColorSpace::RGB;
    // Only the low byte of the alpha argument is used, so 0x107 gives 7. On success the old
    // contents of out are replaced and cs is updated to match.
    EXPECT_TRUE(ImageBase::addAlphaToColorBuffer(out, rgb, cs, 2, 1, 0x107));
    EXPECT_EQ(cs, ColorSpace::RGBA);
    EXPECT_EQ(out, (std::vector<unsigned char>{1, 2, 3, 7, 4, 5, 6, 7}));
}

TEST(ImageBase, FlipVerticallyReversesRows) {
    // Of three rows the middle one has no partner and stays in place, so the outer two tell
    // whether the flip worked.
    ImageBase image(1, 3, ColorSpace::Grayscale, false);
    image.data[0] = 1;
    image.data[1] = 2;
    image.data[2] = 3;
    image.flipVertically();
    EXPECT_EQ(image.data[0], 3);
    EXPECT_EQ(image.data[2], 1);
}

TEST(ImageBase, UndefinedColourSpacesAllocateNothing) {
    // The value 40 has no pixel layout, so the pixel size and the stride are 0 and there is
    // nothing to allocate.
    ImageBase image(4, 4, static_cast<ColorSpace>(40), false);
    EXPECT_EQ(image.bytesPerPixel, 0);
    EXPECT_EQ(image.bytesPerRow, 0u);
    EXPECT_EQ(image.data, nullptr);
}

// Scene data is the scene library's: a program without it gets an error naming it, and the
// image stays as it was.
TEST(ImageBase, SceneDataNeedsTheSceneLibrary) {
    ImageBase image(2, 2, ColorSpace::RGBA, true);
    BV::Diorel::Serialization::ISerializable& serializable = image;
    for (bool reading : {true, false}) {
        try {
            if (reading)
                serializable.read(nullptr);
            else
                serializable.write(nullptr);
            // FAIL returns from the test function, so a direction that does not throw ends the
            // test here.
            FAIL() << reading;
        } catch (const BV::Exception& e) {
            EXPECT_NE(std::string(e.what()).find("vistrel_scene"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(image.width, 2);
    EXPECT_NE(image.data, nullptr);
}

TEST(ImagePaths, FileNameAndExtension) {
    struct Case {
        const char* path;
        const char* name;
        const char* extension;
    };
    // Both kinds of slash separate, and a trailing one is ignored. The name keeps its case while
    // the extension is lower-cased and loses its dot. The dot in "/a.b/c" belongs to a folder and
    // yields no extension.
    for (const Case& c : {Case{"/a.b/c", "c", ""}, Case{"dir/File.PnG", "File.PnG", "png"}, Case{"dir\\x/", "x", ""},
                          Case{"photo.JPEG", "photo.JPEG", "jpeg"}}) {
        EXPECT_EQ(BV::getPathFileName(c.path), c.name) << c.path;
        EXPECT_EQ(BV::getPathExtension(c.path), c.extension) << c.path;
    }
}

TEST(CompressionQuality, TablesAndUnknownLevels) {
    using namespace BV::CompressionQuality;
    // The index is the numeric level. PNG numbers are compression effort and fall as the level
    // rises; JPEG numbers are picture quality and rise with it.
    const int png[] = {9, 7, 5, 2, 0};
    const int jpg[] = {20, 35, 75, 90, 100};
    for (int level = 0; level < 5; ++level) {
        EXPECT_EQ(valueForOpenCVPNG(static_cast<QualityLevel>(level)), png[level]);
        EXPECT_EQ(valueForOpenCVJPG(static_cast<QualityLevel>(level)), jpg[level]);
    }
    try {
        // Level 7 lies outside the five known ones and must throw, not fall back to a default.
        valueForOpenCVJPG(static_cast<QualityLevel>(7));
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid compression quality level");
    }
}

TEST(ColorSpaceNames, ThirteenNamedValuesBothWays) {
    using namespace BV::Tracking::ColorSpace::Serialization;
    EXPECT_EQ(colorSpaceEnumToStringMap().size(), 13u);
    EXPECT_EQ(colorSpaceStringToEnumMap().size(), 13u);
    EXPECT_EQ(colorSpaceStringToEnumMap().at("RGBAFloat"), 12);
    // Value 12 has a name and 10 has none, so the numbers have a gap and must not be walked as a
    // dense range.
    EXPECT_EQ(colorSpaceEnumToStringMap().count(10), 0u);
}
