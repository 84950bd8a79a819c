// Mask textures on the OpenGL back end: one GPU texture per mask label, refreshed with the latest mask on every
// call and made anew when the mask's size changes; textures handed out before keep the old one.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Src/CoreManager/ContextProviders/SegmentationMaskProvider.h"
#include "Src/Diorel/Components/Data/Segmentation.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Data/SegmentationMask.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

using namespace BV::Diorel;

namespace {

using MaskData = BV::Tracking::Segmentation::TrackerData::MaskData;

// Builds a one-channel image with every pixel set to the given value. Rows are filled one at a
// time at bytesPerRow intervals, since the image may pad them; only the first width bytes of a row
// are written.
std::shared_ptr<BV::ImageObjC> grayMask(int width, int height, unsigned char value) {
    auto image = std::make_shared<BV::ImageObjC>(width, height, BV::ColorSpace::Grayscale, true);
    for (int y = 0; y < height; ++y)
        std::memset(image->data + y * image->bytesPerRow, value, static_cast<std::size_t>(width));
    return image;
}

// Holds a scene with one segmentation system, "people", and one mask label, "person". Tests play
// the tracker through frame() and then query the mask, so both names here must match the keys that
// frame() uses.
class MaskTextures : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        // The GL context comes before everything that may create GPU objects.
        context = std::make_unique<BV::Testing::GLTestContext>();
        resources =
            std::make_unique<Infrastructure::SharedResources>(std::make_shared<Rendering::OpenGL::GLResolver>());
        session = std::make_unique<Infrastructure::SharedResources::Session>(*resources);
        scene = Testing::makeScene();
        segmentation = std::make_shared<Components::Segmentation>(scene.get());
        mask =
            segmentation->registerSystem("people", std::make_shared<Primitives::BinAsset>(scene.get(), nullptr)).lock();
        mask->provider().registerMask("person");
    }
    // Releases in the reverse order of SetUp: what was built on the scene goes before the scene,
    // and the GL context goes last so that textures can still be deleted under it. If SetUp
    // stopped early the pointers are null and each reset does nothing.
    void TearDown() override {
        mask.reset();
        segmentation.reset();
        scene.reset();
        session.reset();
        resources.reset();
        context.reset();
    }
    // Plays one tracker frame carrying a single mask, calling the segmentation component directly
    // instead of going through the scene's tracking system.
    void frame(std::shared_ptr<BV::ImageObjC> image) {
        BV::TrackingData data;
        MaskData person;
        person.image = std::move(image);
        // The outer key is the system and the inner one the label. The system is also marked
        // available below, as part of the same frame.
        data.segmentationTrackerData->segmentedMasks = {{"people", {{"person", person}}}};
        data.segmentationTrackerData->systemAvailability = {{"people", true}};
        segmentation->update(&data);
    }
    // Gives a pointer that owns nothing, for comparing identities and reading properties. The
    // caller must keep the Texture alive while using it.
    static BV::Graphics::INativeTexture* nativeOf(const std::shared_ptr<Primitives::Texture>& texture) {
        return texture->getProvider()->acquire().resource;
    }

    // Declared in order of creation, so plain member destruction would follow the same order as
    // TearDown.
    std::unique_ptr<BV::Testing::GLTestContext> context;
    std::unique_ptr<Infrastructure::SharedResources> resources;
    std::unique_ptr<Infrastructure::SharedResources::Session> session;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<Components::Segmentation> segmentation;
    std::shared_ptr<Components::SegmentationMask> mask;
};

TEST_F(MaskTextures, OneGpuTexturePerLabelUntilTheSizeChanges) {
    EXPECT_FALSE(mask->hasMaskTexture("person"));
    EXPECT_THROW(mask->getMaskTexture("person"), BV::Exception);

    frame(grayMask(96, 96, 200));
    ASSERT_TRUE(mask->hasMaskTexture("person"));
    const auto first = mask->getMaskTexture("person");
    const auto second = mask->getMaskTexture("person");
    // Each call hands out its own Texture object, while the native texture beneath is shared.
    EXPECT_NE(first, second);
    ASSERT_NE(nativeOf(first), nullptr);
    EXPECT_EQ(nativeOf(first), nativeOf(second));
    EXPECT_EQ(nativeOf(first)->getFormat(), BV::Graphics::INativeTexture::Format::Luminance8);
    EXPECT_EQ(first->getWidth(), 96u);

    frame(grayMask(64, 48, 10));
    const auto resized = mask->getMaskTexture("person");
    // Comparing addresses is meaningful because first is still held: its native texture cannot
    // have been freed and its address reused.
    EXPECT_NE(nativeOf(resized), nativeOf(first));
    EXPECT_EQ(resized->getWidth(), 64u);
    EXPECT_EQ(resized->getHeight(), 48u);
    EXPECT_EQ(first->getWidth(), 96u);  // kept, no longer updated
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The tracker may pad a mask's rows: the texture still takes each row as the row it is.
TEST_F(MaskTextures, PaddedMaskRowsReachTheTextureRowByRow) {
    // Each row has 5 pixels and 3 padding bytes of 0xEE (238). Pixel values run from 10 to 94, so
    // padding can't pass for a pixel: reading the rows as tightly packed would give 238 for the
    // first pixel of row 1 instead of 50.
    constexpr int WIDTH = 5, HEIGHT = 3, STRIDE = 8;
    std::vector<unsigned char> pixels(STRIDE * HEIGHT, 0xEE);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            pixels[y * STRIDE + x] = static_cast<unsigned char>(10 + 40 * y + x);
    // The image borrows the vector's bytes and its deallocator does nothing, so pixels must
    // outlive every read of the mask.
    frame(std::make_shared<BV::ImageObjC>(pixels.data(), WIDTH, HEIGHT, STRIDE, BV::ColorSpace::Grayscale,
                                          BV::ImageBase::Deallocator(&BV::ImageBase::doNothingDeallocator)));
    const auto texture = mask->getMaskTexture("person");
    const auto* gl = dynamic_cast<const BV::Graphics::IGLTexture*>(nativeOf(texture));
    ASSERT_NE(gl, nullptr);
    const std::vector<std::uint8_t> rgba = BV::Testing::readGLTextureRGBA(gl->getTextureID(), 0, 0, WIDTH, HEIGHT);
    // The read-back is tightly packed with four bytes a pixel, while the source keeps its stride.
    // For x = 2, y = 1 the red byte rgba[28] is compared with pixels[10], which is 52.
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            EXPECT_EQ(rgba[(y * WIDTH + x) * 4], pixels[y * STRIDE + x]) << x << ", " << y;
}

// A 96 x 96 mask whose upper left quarter is set, seen by an orthographic camera 10 units up z, two units high, drawing
// the scene's output: world x -1..1 and y 1..-1 cover the mask.
TEST_F(MaskTextures, PointsAreTestedWhereTheOutputCameraSeesThem) {
    auto target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
    target->setResolution({96, 96});
    auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
    // The same texture is the scene's output and, below, the camera's render target; that link is
    // what the second strategy relies on.
    scene->setRenderOutput(output);
    auto object = scene->addSceneObject("Camera");
    object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
    auto camera = std::make_shared<Components::Camera>();
    object->addComponent(camera);
    camera->setCameraType(Components::CameraType::Orthographic);
    camera->setSize(2.0f);
    camera->setAspect(1.0f);
    camera->setNear(0.5f);
    camera->setFar(20.0f);
    camera->setRenderTarget(output);

    // Row 0 is the top of the view. At 48 pixels a world unit, the point (-0.5, 0.5) falls on
    // column 24, row 24, inside the set quarter, and (0.5, 0.5) on column 72, outside it.
    auto image = grayMask(96, 96, 0);
    for (int y = 0; y < 48; ++y)
        std::memset(image->data + y * image->bytesPerRow, 200, 48);
    frame(image);

    // The top edge point falls on column 24 of row 0, a set pixel, yet is expected to be outside:
    // the border of the view doesn't count as in the mask.
    const struct {
        const char* name;
        glm::vec3 point;
        bool inside;
    } cases[] = {
        {"upper left", {-0.5f, 0.5f, 0.0f}, true},          {"lower left", {-0.5f, -0.5f, 0.0f}, false},
        {"upper right", {0.5f, 0.5f, 0.0f}, false},         {"left edge", {-1.0f, 0.0f, 0.0f}, false},
        {"top edge", {-0.5f, 1.0f, 0.0f}, false},           {"beyond the bottom", {-0.5f, -1.2f, 0.0f}, false},
        {"behind the camera", {-0.5f, 0.0f, 15.0f}, false},
    };
    const auto check = [&](const char* strategy) {
        for (const auto& c : cases)
            EXPECT_EQ(mask->isPointInMask("person", c.point), c.inside) << strategy << ": " << c.name;
    };
    // The output target names no camera yet.
    EXPECT_FALSE(mask->isPointInMask("person", cases[0].point));
    // First way to find the camera: the output's render target names it.
    target->setCamera(camera);
    check("camera in render target");
    // Cleared so that the second check can't succeed through the target and must find the camera
    // by its own render target.
    target->setCamera(nullptr);
    scene->getSceneConfig()->setRenderTargetStrategy(
        Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera);
    check("render target in camera");
}

}  // namespace
