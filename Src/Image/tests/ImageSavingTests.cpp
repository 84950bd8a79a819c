/*
 * Checks what reaches the disk when images are saved, and how ImageObjC wraps CoreVideo pixel
 * buffers. Two writers are exercised: ImageBase::saveToFile, called by its qualified name, and
 * ImageObjC's own saveToFile, reached by a plain call. The saving tests paint known pixels, write
 * them into a temporary folder and read them back through ImageLoading or, for JPEG colours,
 * straight through libjpeg. The pixel-buffer tests compare retain counts around an image's
 * lifetime, to show that it holds the buffer while it lives and lets go afterwards.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Image/ImageLoading.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "platform/coremediaio/CoreVideo.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <jpeglib.h>
#include <sys/stat.h>

using QuorTesting::TempFolder;

using BV::ColorSpace;
using BV::ImageBase;
using BV::ImageObjC;
namespace Quality = BV::CompressionQuality;

namespace {

// A 4x2 image whose pixel (x, y) is (x*60, y*100, 200, 255) in its own layout.
ImageObjC pattern(ColorSpace cs) {
    ImageObjC image(4, 2, cs, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Going through bytesPerRow and bytesPerPixel keeps the painting right for any stride
            // and pixel size.
            unsigned char* p = image.data + y * image.bytesPerRow + x * image.bytesPerPixel;
            // The products peak at 180 and 100, so they fit a byte. Red never reaches the constant
            // blue of 200, so swapped channels show up in every pixel.
            const unsigned char r = static_cast<unsigned char>(x * 60), g = static_cast<unsigned char>(y * 100),
                                b = 200;
            switch (cs) {
                case ColorSpace::RGB: p[0] = r, p[1] = g, p[2] = b; break;
                case ColorSpace::RGBA: p[0] = r, p[1] = g, p[2] = b, p[3] = 255; break;
                case ColorSpace::BGRA: p[0] = b, p[1] = g, p[2] = r, p[3] = 255; break;
                // Any other layout comes back zeroed as the constructor left it, so a test for one
                // has to paint its own pixels.
                default: break;
            }
        }
    return image;
}

// Takes the first three bytes of a decoded pixel as red, green and blue, whatever layout was
// saved. A tolerance of 0 demands exact values, which suits lossless PNG. The size assertions
// return from this helper only, so the calling test carries on after a mismatch.
void expectPattern(const ImageObjC& decoded, int tolerance) {
    ASSERT_EQ(decoded.width, 4);
    ASSERT_EQ(decoded.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const unsigned char* p = decoded.data + y * decoded.bytesPerRow + x * decoded.bytesPerPixel;
            EXPECT_NEAR(p[0], x * 60, tolerance) << x << "," << y;
            EXPECT_NEAR(p[1], y * 100, tolerance) << x << "," << y;
            EXPECT_NEAR(p[2], 200, tolerance) << x << "," << y;
        }
}

// The first pixel of a JPEG file, decoded as RGB.
std::vector<unsigned char> decodeJpeg(const std::string& path, int& width, int& height) {
    // All pixels are returned, packed at width * 3 bytes a row. If the file cannot be opened the
    // result is empty and width and height keep the caller's values.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before the decompressor is created, because creation
    // can already report through it. The standard one ends the process on a fatal error.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Reading the header fills in default output settings, so the colour space is set after it,
    // and before decompression starts and fixes it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is final once decompression has started.
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    while (info.output_scanline < info.output_height) {
        // Each call reads one row and advances output_scanline, which serves as both loop counter
        // and row index.
        JSAMPROW row = pixels.data() + info.output_scanline * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return pixels;
}

}  // namespace

TEST(ImageSaving, PngRoundTripKeepsThePixelsOfEveryLayout) {
    TempFolder folder;
    for (ColorSpace cs : {ColorSpace::RGB, ColorSpace::RGBA, ColorSpace::BGRA}) {
        ImageObjC image = pattern(cs);
        // The names stay the same for every layout, so the second and third rounds also overwrite
        // existing files.
        const std::string base = folder.file("base.png"), system = folder.file("system.png");
        // The two writers get different levels on purpose: for PNG a level may change the file
        // size but no pixel.
        ASSERT_TRUE(image.ImageBase::saveToFile(base, Quality::HighQuality));
        ASSERT_TRUE(image.saveToFile(system, Quality::LowQuality));
        for (const std::string& path : {base, system}) {
            auto decoded = BV::ImageLoading::loadImage(path);
            ASSERT_TRUE(decoded) << path;
            expectPattern(*decoded, 0);
        }
    }
}

TEST(ImageSaving, JpegQualityFollowsTheLevel) {
    TempFolder folder;
    ImageObjC image(32, 32, ColorSpace::RGBA, false);
    // This mix gives a busy picture, so a low quality has detail to discard and the two file sizes
    // move clearly apart.
    for (std::size_t i = 0; i < image.firstPlaneSize(); ++i)
        image.data[i] = static_cast<unsigned char>((i * 37) ^ (i >> 3));
    // The base writer takes the extension in upper case and in its long form; the system writer
    // refuses "JPG" in a later test.
    const std::string low = folder.file("low.JPG"), high = folder.file("high.jpeg");
    ASSERT_TRUE(image.ImageBase::saveToFile(low, Quality::MaximumCompression));
    ASSERT_TRUE(image.ImageBase::saveToFile(high, Quality::MaximumQuality));
    std::FILE* a = std::fopen(low.c_str(), "rb");
    std::FILE* b = std::fopen(high.c_str(), "rb");
    std::fseek(a, 0, SEEK_END);
    std::fseek(b, 0, SEEK_END);
    EXPECT_LT(std::ftell(a), std::ftell(b));  // quality 20 compresses harder than 100
    std::fclose(a);
    std::fclose(b);

    // A flat BGRA colour comes back in RGB order.
    ImageObjC flat(16, 8, ColorSpace::BGRA, false);
    // The bytes are blue 200, green 60, red 30. A writer that ignored the layout would give 200 in
    // the first channel, where 30 is expected.
    for (std::size_t i = 0; i < flat.firstPlaneSize(); i += 4)
        flat.data[i] = 200, flat.data[i + 1] = 60, flat.data[i + 2] = 30, flat.data[i + 3] = 255;
    const std::string path = folder.file("flat.jpg");
    ASSERT_TRUE(flat.saveToFile(path, Quality::MaximumQuality));
    int w = 0, h = 0;
    const auto rgb = decodeJpeg(path, w, h);
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 8);
    // JPEG loses a little even at the top level, hence a tolerance of 4 on a flat colour.
    EXPECT_NEAR(rgb[0], 30, 4);
    EXPECT_NEAR(rgb[1], 60, 4);
    EXPECT_NEAR(rgb[2], 200, 4);
}

TEST(ImageSaving, RefusedNamesAndLevelsWriteNothing) {
    TempFolder folder;
    ImageObjC image = pattern(ColorSpace::RGBA);
    // An unknown extension and an undefined level are caller mistakes and throw; they are not
    // reported as false.
    EXPECT_THROW(image.ImageBase::saveToFile(folder.file("a.bmp"), Quality::HighQuality), BV::Exception);
    EXPECT_THROW(image.ImageBase::saveToFile(folder.file("a.png"), static_cast<Quality::QualityLevel>(7)),
                 BV::Exception);
    // The system writer compares extensions exactly.
    try {
        image.saveToFile(folder.file("a.JPG"), Quality::HighQuality);
        FAIL();
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Unsupported image extension");
    }
    // The bad level has to be noticed before the file is created, or an empty a.png would be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("a.png")));
    // A folder that does not exist is an ordinary write failure, so the answer is false and not an
    // exception.
    EXPECT_FALSE(image.saveToFile(folder.file("missing/dir/a.png"), Quality::HighQuality));
}

TEST(ImageSaving, PicturesAreTheUsersOnlyWhateverTheUmaskOrAnOlderFile) {
    TempFolder folder;
    ImageObjC image = pattern(ColorSpace::RGBA);
    // Under this mask a file created with the usual 0666 ends up as 0644, so 0600 must come from
    // the writer. The mask belongs to the whole process, which is why the old one is put back at
    // the end.
    const mode_t previous = ::umask(022);
    for (const char* name : {"preview.jpg", "preview.png"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.file(name);
        // Round 0 creates the file. Round 1 writes over one that others may read, where a mode
        // passed at creation would have no effect on the existing file.
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // an older, shared file of the same name
            }
            ASSERT_TRUE(image.ImageBase::saveToFile(path, Quality::HighQuality));
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            // The mask drops the file-type bits that st_mode also carries.
            EXPECT_EQ(info.st_mode & 0777, 0600u) << "round " << round;
        }
    }
    ::umask(previous);
}

TEST(SystemImage, WrapsABgraPixelBufferAndFillsTheSparePixels) {
    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 3, 2, kCVPixelFormatType_32BGRA, nullptr, &buffer), kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(buffer));
    // CoreVideo picks the stride, which may exceed the 3 * 4 = 12 bytes of a row; the pixels
    // beyond those are the spare ones.
    const std::size_t stride = CVPixelBufferGetBytesPerRow(buffer);
    // Zeroing the padding too means that a value found there later was put there by the image.
    std::memset(base, 0, stride * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            base[y * stride + x * 4] = static_cast<unsigned char>(10 * y + x + 1);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    const CFIndex before = CFGetRetainCount(buffer);
    {
        ImageObjC image(buffer, true, -1);
        EXPECT_EQ(CFGetRetainCount(buffer), before + 1);
        EXPECT_EQ(image.colorSpace, ColorSpace::BGRA);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.data, base);  // no copy
        // The spare pixels of row 1 repeat its last real pixel, whose blue byte is 10 * 1 + 2 + 1
        // = 13. If the stride is exactly 12 there are none and the loop does not run.
        for (std::size_t spare = 3; spare < stride / 4; ++spare)
            EXPECT_EQ(image.data[image.bytesPerRow + spare * 4], 13);
    }
    EXPECT_EQ(CFGetRetainCount(buffer), before);
    CFRelease(buffer);
}

// A bi-planar buffer is the whole YCbCr picture, or one of its planes alone;
// one 8-bit component is a red image.
TEST(SystemImage, PixelBufferPlanesAndOneComponentBuffers) {
    CVPixelBufferRef biPlanar = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 8, 4, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, nullptr, &biPlanar),
              kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(biPlanar, 0);
    auto* luma = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(biPlanar, 0));
    auto* chroma = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(biPlanar, 1));
    // The strides are read from the buffer because CoreVideo may pad rows, so they cannot be
    // worked out from the width.
    const std::size_t lumaStride = CVPixelBufferGetBytesPerRowOfPlane(biPlanar, 0);
    const std::size_t chromaStride = CVPixelBufferGetBytesPerRowOfPlane(biPlanar, 1);
    CVPixelBufferUnlockBaseAddress(biPlanar, 0);
    {
        // The last argument picks the plane: -1 takes the whole picture, while 0 and 1 below take
        // luma or chroma alone.
        ImageObjC whole(biPlanar, true, -1);
        EXPECT_EQ(whole.colorSpace, ColorSpace::YCbCr);
        EXPECT_EQ(whole.data, luma);
        EXPECT_EQ(whole.width, 8);
        EXPECT_EQ(whole.height, 4);
        EXPECT_EQ(whole.additionalData, chroma);
        // The size follows from the luma stride and half the rows: a stride of 64 would give 64 *
        // 4 / 2 = 128.
        EXPECT_EQ(whole.additionalDataSize, lumaStride * 4 / 2);

        ImageObjC lumaPlane(biPlanar, true, 0);
        EXPECT_EQ(lumaPlane.colorSpace, ColorSpace::Grayscale);
        EXPECT_EQ(lumaPlane.data, luma);
        EXPECT_EQ(lumaPlane.width, 8);
        EXPECT_EQ(lumaPlane.additionalData, nullptr);

        // One two-byte pixel for each 2x2 block turns 8x4 into 4x2, at the chroma plane's own
        // stride.
        ImageObjC chromaPlane(biPlanar, true, 1);
        EXPECT_EQ(chromaPlane.colorSpace, ColorSpace::RY);
        EXPECT_EQ(chromaPlane.data, chroma);
        EXPECT_EQ(chromaPlane.width, 4);
        EXPECT_EQ(chromaPlane.height, 2);
        EXPECT_EQ(chromaPlane.bytesPerRow, chromaStride);
    }
    // The images went out of scope first, so none of them still points into the buffer when the
    // test gives up its own reference.
    CFRelease(biPlanar);

    CVPixelBufferRef single = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 5, 3, kCVPixelFormatType_OneComponent8, nullptr, &single), kCVReturnSuccess);
    {
        ImageObjC red(single, true, -1);
        EXPECT_EQ(red.colorSpace, ColorSpace::Red);
        EXPECT_EQ(red.width, 5);
        EXPECT_EQ(red.height, 3);
    }
    CFRelease(single);
}

// A format the image has no layout for leaves its pixels as they were, yet the
// buffer is held (retained) until the image lets go of its pixels.
TEST(SystemImage, AnUnknownPixelFormatKeepsThePixelsAndHoldsTheBuffer) {
    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 5, 3, kCVPixelFormatType_24RGB, nullptr, &buffer), kCVReturnSuccess);
    const CFIndex before = CFGetRetainCount(buffer);
    unsigned char pixels[16] = {};
    {
        ImageObjC image(pixels, 2, 2, 8, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        // Undefined asks for the colour space to be derived from the buffer's format. This format
        // yields none, so the image loses its RGBA label but keeps its size and pixels.
        image.initialize(buffer, true, ColorSpace::Undefined, -1);
        EXPECT_EQ(image.data, pixels);
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.colorSpace, ColorSpace::Undefined);
        EXPECT_EQ(CFGetRetainCount(buffer), before + 1);

        ImageObjC asked(pixels, 2, 2, 8, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        asked.initialize(buffer, true, ColorSpace::BGRA, -1);  // the caller's colour space wins
        EXPECT_EQ(asked.colorSpace, ColorSpace::BGRA);
        // Both images are still alive here and hold one reference each.
        EXPECT_EQ(CFGetRetainCount(buffer), before + 2);
    }
    EXPECT_EQ(CFGetRetainCount(buffer), before);
    CFRelease(buffer);
}

TEST(SystemImage, RgbyImagesAreWrittenFromTheirColourBytes) {
    // Four bytes per pixel: reading them as 24-bit pixels would shift every pixel after the first.
    TempFolder folder;
    ImageObjC image(3, 1, ColorSpace::RGBY, false);
    const unsigned char pixels[12] = {10, 20, 30, 99, 40, 50, 60, 99, 70, 80, 90, 99};
    std::memcpy(image.data, pixels, 12);
    const std::string path = folder.file("rgby.png");
    ASSERT_TRUE(image.saveToFile(path, Quality::MaximumQuality));
    auto decoded = BV::ImageLoading::loadImage(path);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 3);
    const int b = decoded->bytesPerPixel;
    // Pixel 1 starts at byte 4 of the source with 40; stepping by three bytes would have picked up
    // the 99 before it. The loader chooses the decoded pixel size, hence the offset in b.
    EXPECT_EQ(decoded->data[b], 40);
    EXPECT_EQ(decoded->data[2 * b], 70);
    EXPECT_EQ(decoded->data[2 * b + 2], 90);
}

// Alpha-first pixels keep their colours; any other colour space is written as 24-bit RGB
// rows, which a layout of fewer bytes a pixel cannot fill.
TEST(SystemImage, AlphaFirstAndOtherColourSpacesAreWrittenAsRgb) {
    TempFolder folder;
    // The pattern helper has no alpha-first case, so the same colours are painted here one byte
    // further on and the same check applies.
    ImageObjC argb(4, 2, ColorSpace::ARGB, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            unsigned char* p = argb.data + y * argb.bytesPerRow + x * 4;
            p[0] = 255, p[1] = static_cast<unsigned char>(x * 60), p[2] = static_cast<unsigned char>(y * 100),
            p[3] = 200;
        }
    const std::string png = folder.file("argb.png");
    ASSERT_TRUE(argb.saveToFile(png, Quality::MaximumQuality));
    auto decoded = BV::ImageLoading::loadImage(png);
    ASSERT_TRUE(decoded);
    expectPattern(*decoded, 0);

    ImageObjC flat(16, 8, ColorSpace::ARGB, false);
    for (std::size_t i = 0; i < flat.firstPlaneSize(); i += 4)
        flat.data[i] = 255, flat.data[i + 1] = 200, flat.data[i + 2] = 60, flat.data[i + 3] = 30;
    const std::string jpeg = folder.file("argb.jpg");
    ASSERT_TRUE(flat.saveToFile(jpeg, Quality::MaximumQuality));
    int w = 0, h = 0;
    const auto rgb = decodeJpeg(jpeg, w, h);
    // 384 bytes confirm the size and that the file was opened, before the vector is indexed.
    ASSERT_EQ(rgb.size(), 16u * 8u * 3u);
    EXPECT_NEAR(rgb[0], 200, 4);
    EXPECT_NEAR(rgb[1], 60, 4);
    EXPECT_NEAR(rgb[2], 30, 4);

    // Two-component rows wide enough for three bytes a pixel are written as RGB.
    unsigned char wide[2 * 9] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 11, 21, 31, 41, 51, 61, 71, 81, 91};
    // A stride of 9 for three pixels leaves three bytes a pixel, although RY itself uses two.
    ImageObjC ry(wide, 3, 2, 9, ColorSpace::RY, ImageBase::doNothingDeallocator);
    const std::string ryPath = folder.file("ry.png");
    ASSERT_TRUE(ry.saveToFile(ryPath, Quality::MaximumQuality));
    auto ryDecoded = BV::ImageLoading::loadImage(ryPath);
    ASSERT_TRUE(ryDecoded);
    // Pixel 1 is read from byte 3, value 40; steps of two bytes would have given 30.
    EXPECT_EQ(ryDecoded->data[ryDecoded->bytesPerPixel], 40);
    // Row 1 begins at byte 9 with 11, 21, 31, so this checks the row stride as well.
    EXPECT_EQ(ryDecoded->data[ryDecoded->bytesPerRow + 2], 31);

    // A red image's rows hold one byte a pixel: nothing is written.
    ImageObjC red(4, 2, ColorSpace::Red, true);
    // Four bytes a row fall short of the 4 * 3 = 12 that RGB needs, and the answer is false, not
    // an exception.
    EXPECT_FALSE(red.saveToFile(folder.file("red.png"), Quality::MaximumQuality));
    EXPECT_FALSE(std::filesystem::exists(folder.file("red.png")));
}
