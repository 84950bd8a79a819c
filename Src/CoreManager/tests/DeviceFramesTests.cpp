// Frames of stereo-camera devices go through their texture processor around
// the lenses; ordinary webcam frames come back as they went in.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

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

// Frame buffers of the current context among the first names handed out.
int liveFrameBuffers() {
    int live = 0;
    for (GLuint name = 1; name <= 1024; ++name)
        live += glIsFramebuffer(name) == GL_TRUE ? 1 : 0;
    return live;
}

// A device's processor keeps frame buffers of its own; clearing the engine's GL
// resources lets go of them with the rest, and the next device frame makes it again.
TEST(DeviceFrames, ClearingTheGLResourcesLetsGoOfTheDeviceProcessors) {
    BV_REQUIRE_GL();
    Testing::GLTestContext::useRepositoryCoreResources();
    Testing::GLTestContext host;
    CoreManager core(host.get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    std::vector<std::uint8_t> bytes(16 * 8 * 4, 200);
    ImageObjC image(bytes.data(), 16, 8, 16 * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
    auto config =
        std::make_shared<ImageProcessingConfig>(CameraInfo(CameraType::Front, 10.0f, {16, 8}, RectTransform(0)));
    config->inputSize = {16, 8};
    double t = 1.0;
    auto deviceFrame = [&](std::int32_t specsVer) {
        config->specsVer = specsVer;
        config->outputSize = specsVer == ImageProcessingConfig::NONE ? Size<int>{-1, -1} : Size<int>{24, 12};
        auto texture = std::make_shared<TextureOpenGL>(&image);
        return core.processFrameToTexture(texture, Timestamp{t += 0.1, true}, true, config)
            .firstTexture->texture->getWidth();
    };
    EXPECT_EQ(deviceFrame(ImageProcessingConfig::NONE), 16u);
    core.clearOpenGLResources();
    const int withoutDevice = liveFrameBuffers();
    EXPECT_EQ(deviceFrame(ImageProcessingConfig::PEMBRIN), 24u);
    ASSERT_GT(liveFrameBuffers(), withoutDevice);
    core.clearOpenGLResources();
    EXPECT_EQ(liveFrameBuffers(), withoutDevice);
    EXPECT_EQ(deviceFrame(ImageProcessingConfig::PEMBRIN), 24u);
}

}  // namespace
}  // namespace BV
