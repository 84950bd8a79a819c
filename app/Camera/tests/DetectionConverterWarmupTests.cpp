// The converter warm-up beside a switch: a face detector's converter made after it links
// no program of its own and still reads the picture right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/OpenGL/shadersUtils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "app/Camera/internal/DetectionConverterWarmup.h"
#include "testing/gl/GLTestContext.h"

namespace {

TEST(DetectionConverterWarmup, ADetectorsConverterMadeAfterItLinksNothingAndReadsThePicture) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext context;
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    VCam::DetectionConverterWarmup warmup;
    EXPECT_FALSE(warmup.warmed());
    warmup.warm();
    ASSERT_TRUE(warmup.warmed());
    const std::uint64_t linked = BV::Shader::linkedProgramCount();
    warmup.warm();  // once is enough
    EXPECT_EQ(BV::Shader::linkedProgramCount(), linked);

    constexpr int WIDTH = 64, HEIGHT = 36;
    BV::ImageObjC image(WIDTH, HEIGHT, BV::ColorSpace::RGBA, false);
    for (int y = 0; y < HEIGHT; ++y)
        std::memset(image.data + y * image.bytesPerRow, 200, WIDTH * 4);
    auto source = std::make_shared<BV::TextureOpenGL>(&image);
    // As a face detector makes and uses its own (grey detectors read luma only).
    BV::RGB2NV21Convertor detectors(BV::RGB2NV21Convertor::Format::NV12, BV::RGB2NV21Convertor::RenderTo::RG);
    detectors.initialize(WIDTH, HEIGHT, 1);
    std::vector<std::uint8_t> luma(WIDTH * HEIGHT, 0);
    detectors.readTextureToNV21Buffer(source, luma.data(), nullptr, WIDTH, -1);
    EXPECT_EQ(BV::Shader::linkedProgramCount(), linked) << "the detector's converter linked programs of its own";
    const auto [least, most] = std::minmax_element(luma.begin(), luma.end());
    // Light grey: the same luma everywhere, well above black.
    EXPECT_EQ(*least, *most);
    EXPECT_GT(*least, 150);
}

}  // namespace
