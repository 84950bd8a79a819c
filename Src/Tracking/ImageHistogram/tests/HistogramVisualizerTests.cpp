#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ImageHistogram/HistogramCPU.h"
#include "Src/Tracking/ImageHistogram/internal/HistogramInspection.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace BV {
namespace {

using Pixel = std::array<int, 4>;
constexpr int SIDE = 256;

class HistogramVisualizer : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        Testing::GLTestContext::useRepositoryCoreResources();
    }
    Testing::GLTestContext context;
};

// Half the frame at grey 50, half at grey 200: average 125, root mean square
// 145 and a weighted 70th percentile of 199 (bin 200 carries 80% of the weight).
ImageObjC twoGreys() {
    ImageObjC image(64, 64, ColorSpace::RGBA, true);
    for (int y = 0; y < image.height; ++y) {
        std::memset(image.data + y * image.bytesPerRow, 50, 32 * 4);
        std::memset(image.data + y * image.bytesPerRow + 32 * 4, 200, 32 * 4);
    }
    return image;
}

Pixel at(const std::vector<std::uint8_t>& rgba, int x, int y) {
    const std::size_t i = 4 * (static_cast<std::size_t>(y) * SIDE + static_cast<std::size_t>(x));
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// A marker at bin b covers the column of clip x = b / 255 * 2 - 1.
int markerColumn(int bin) { return bin * SIDE / 255; }

TEST_F(HistogramVisualizer, DrawsBarsAndTheThreeMarkerLinesIntoTheTarget) {
    HistogramCPU histogram(256, 256, 256);
    // The picture exists, at its size, before the first draw.
    ASSERT_NE(HistogramInspection::histogramTexture(histogram), nullptr);
    EXPECT_EQ(HistogramInspection::histogramTexture(histogram)->getHeight(), SIDE);
    const ImageObjC image = twoGreys();
    ASSERT_TRUE(histogram.compute(&image, nullptr));
    ASSERT_EQ(histogram.calculateAverage(), 125u);
    ASSERT_EQ(histogram.calculateRootMeanSquare(), 145u);
    ASSERT_EQ(histogram.calculatePercentile(70), 199u);

    TextureOpenGL target(SIDE, SIDE, 0, ColorSpace::RGBA, OpenGL::TextureDataType::UnsignedByte);
    histogram.visualize(Histogram::Channel::Intensity, target.getTextureId(), SIDE, SIDE, false);
    const auto rgba = Testing::readGLTextureRGBA(target.getTextureId(), 0, 0, SIDE, SIDE);
    ASSERT_EQ(rgba.size(), 4u * SIDE * SIDE);

    for (int y : {5, 128, 250}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(at(rgba, markerColumn(125), y), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(at(rgba, markerColumn(199), y), (Pixel{0, 255, 0, 255}));
        EXPECT_EQ(at(rgba, markerColumn(145), y), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(at(rgba, 100, y), (Pixel{0, 0, 0, 191}));  // the cleared background
    }
    // The bar of bin 50 (past maxNorm) runs the full height in translucent white,
    // on one side or the other of its pixel edge.
    int whiteRows = 0;
    for (int y = 0; y < SIDE; ++y)
        whiteRows += at(rgba, 49, y) == Pixel{255, 255, 255, 191} || at(rgba, 50, y) == Pixel{255, 255, 255, 191};
    EXPECT_EQ(whiteRows, SIDE);

    // Blending over a filled target keeps the target's colour under the translucent background.
    std::vector<std::uint8_t> blue(4u * SIDE * SIDE);
    for (std::size_t i = 0; i < blue.size(); i += 4) {
        blue[i + 2] = 255;
        blue[i + 3] = 255;
    }
    target.loadData(blue.data());
    histogram.visualize(Histogram::Channel::Red, target.getTextureId(), SIDE, SIDE, true);
    const auto blended = Testing::readGLTextureRGBA(target.getTextureId(), 0, 0, SIDE, SIDE);
    const Pixel background = at(blended, 100, 128);
    EXPECT_EQ(background[0], 0);
    EXPECT_NEAR(background[2], 64, 2);  // 255 x (1 - 0.75)
    EXPECT_EQ(at(blended, markerColumn(125), 128)[0], 255);
    ASSERT_NE(HistogramInspection::histogramTexture(histogram), nullptr);
    EXPECT_EQ(HistogramInspection::histogramTexture(histogram)->getWidth(), SIDE);
}

}  // namespace
}  // namespace BV
