// Images of the application as engine images and as back-end textures.
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "app/Camera/internal/RenderUtils.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

namespace {

using VCam::RenderUtils::convertImageToNativeTexture;

// A 3 x 2 image of distinct opaque colours, row 0 first.
QImage colouredImage(QImage::Format format) {
    // The colours are set in RGBA8888 before any conversion, so each format starts from the same
    // picture. Both coordinates enter the colour: pixel (2, 1) is (90, 120, 45), so swapped rows,
    // columns or channels show up in a comparison.
    QImage image(3, 2, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor(40 * x + 10, 100 * y + 20, 5 * (x + y) + 30, 255));
    return format == QImage::Format_RGBA8888 ? image : image.convertToFormat(format);
}

// Flattens an image to tightly packed RGBA bytes, row 0 first, the layout the texture read-back is
// compared with. A 3 x 2 image gives 24 bytes, and a format without alpha comes out with 255 as
// its fourth byte.
std::vector<std::uint8_t> rgbaOf(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> texels;
    for (int y = 0; y < rgba.height(); ++y)
        texels.insert(texels.end(), rgba.constScanLine(y), rgba.constScanLine(y) + rgba.width() * 4);
    return texels;
}

class NativeTextureConversion : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        gl = std::make_unique<BV::Testing::GLTestContext>();
        BV::Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    }

    // The cast to a reference throws std::bad_cast for a texture of another type, so the test
    // fails instead of reading from a wrong id.
    static std::vector<std::uint8_t> texelsOf(const std::shared_ptr<BV::Graphics::INativeTexture>& texture) {
        const auto& native = dynamic_cast<const BV::Diorel::Rendering::GLTexture&>(*texture);
        return BV::Testing::readGLTextureRGBA(native.getTextureID(), 0, 0, static_cast<int>(native.getWidth()),
                                              static_cast<int>(native.getHeight()));
    }

    // Held by the fixture so that the context outlives the textures local to a test body.
    std::unique_ptr<BV::Testing::GLTestContext> gl;
};

TEST_F(NativeTextureConversion, AQImageOfAnyFormatBecomesAnRgbaTextureOfItsSize) {
    for (const auto format : {QImage::Format_RGBA8888, QImage::Format_ARGB32, QImage::Format_RGB888}) {
        SCOPED_TRACE(format);
        const QImage image = colouredImage(format);
        const auto texture = convertImageToNativeTexture(image);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), 3u);
        EXPECT_EQ(texture->getHeight(), 2u);
        EXPECT_EQ(texture->getFormat(), BV::Graphics::INativeTexture::Format::RGBA8);
        EXPECT_EQ(texelsOf(texture), rgbaOf(image));
    }
}

TEST_F(NativeTextureConversion, AnEngineImageIsUploadedRowByRowEvenWhenItsRowsArePadded) {
    const QImage image = colouredImage(QImage::Format_RGBA8888);
    const auto tight = VCam::RenderUtils::qimageToBvImage(image);
    EXPECT_EQ(texelsOf(convertImageToNativeTexture(tight)), rgbaOf(image));

    // Rows of 16 bytes for 12 bytes of pixels.
    std::vector<unsigned char> padded(16 * 2, 0xEE);
    const auto expected = rgbaOf(image);
    // Row 1 moves from byte 12 to byte 16, which leaves bytes 12 to 15 and 28 to 31 at 0xEE. An
    // upload that ignored the stride would show that filler as the first texel of row 1.
    for (int y = 0; y < 2; ++y)
        std::copy_n(expected.begin() + y * 12, 12, padded.begin() + y * 16);
    // The callback does nothing because the vector owns the bytes; declared earlier, the vector
    // also outlives the image.
    const auto engineImage =
        std::make_shared<BV::ImageObjC>(padded.data(), 3, 2, 16, BV::ColorSpace::RGBA, [](unsigned char*) {});
    EXPECT_EQ(texelsOf(convertImageToNativeTexture(engineImage)), expected);
}

TEST_F(NativeTextureConversion, ImagesWithoutFourBytePixelsAreRefused) {
    EXPECT_THROW(convertImageToNativeTexture(QImage()), std::invalid_argument);
    EXPECT_THROW(convertImageToNativeTexture(std::shared_ptr<BV::ImageObjC>()), std::invalid_argument);
    EXPECT_THROW(convertImageToNativeTexture(std::make_shared<BV::ImageObjC>()), std::invalid_argument);
    // This image has a real size, so its three-channel pixels are what gets it refused.
    EXPECT_THROW(convertImageToNativeTexture(std::make_shared<BV::ImageObjC>(3, 2, BV::ColorSpace::RGB, true)),
                 std::invalid_argument);
}

}  // namespace
