// Frames of stereo-camera devices go through their texture processor around
// the lenses; ordinary webcam frames come back as they went in.
#include <gtest/gtest.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/gl/GLTestContext.h"

#include <vector>

namespace BV {
namespace {

TEST(DeviceFrames, TheConfigurationsProcessorShapesTheOutput) {
    BV_REQUIRE_GL();
    Testing::GLTestContext::useRepositoryCoreResources();
    Testing::GLTestContext host;
    CoreManager core(host.get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    std::vector<std::uint8_t> bytes(16 * 8 * 4, 200);
    ImageObjC image(bytes.data(), 16, 8, 16 * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
    const CameraInfo camera(CameraType::Front, 10.0f, {16, 8}, RectTransform(0));

    struct Case {
        std::int32_t specsVer;
        std::int32_t stereoMode;
        Size<int> outputSize;
        Size<int> expected;
    };
    const Case cases[] = {
        {ImageProcessingConfig::NONE, -1, {-1, -1}, {16, 8}},
        {ImageProcessingConfig::PEMBRIN, -1, {24, 12}, {24, 12}},
        {ImageProcessingConfig::SOLVANE, 1, {32, 4}, {32, 4}},
        {ImageProcessingConfig::SOLVANE, 0, {32, 4}, {16, 8}},  // passed through
    };
    double t = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specsVer);
        auto config = std::make_shared<ImageProcessingConfig>(camera);
        config->specsVer = c.specsVer;
        config->stereoMode = c.stereoMode;
        config->inputSize = {16, 8};
        config->outputSize = c.outputSize;
        // Device frames arrive as textures (Solvane frames are used as they come).
        auto texture = std::make_shared<TextureOpenGL>(&image);
        MultipleTextureOutput output = core.processFrameToTexture(texture, Timestamp{t += 0.1, true}, true, config);
        ASSERT_TRUE(output.firstTexture);
        EXPECT_EQ(output.firstTexture->texture->getWidth(), unsigned(c.expected.width));
        EXPECT_EQ(output.firstTexture->texture->getHeight(), unsigned(c.expected.height));
    }
}

}  // namespace
}  // namespace BV
