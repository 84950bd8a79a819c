/*
 * Checks how the image tracker fills a frame's image data: what it takes from the folded
 * parameters, when it reads the stereo texture back, and which texture it publishes for the
 * camera. The GL cases upload a small pattern image, run track on separate TrackingData objects
 * and compare the results by pixels or by pointer identity. The tracker can keep a stereo image
 * between calls, so the single-frame case depends on the order of its track calls.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Image/ImageTracker.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using BV::ColorSpace;
using BV::ImageObjC;
using BV::TextureBase;
using BV::TrackingData;
using BV::TrackingParameters;
using BV::Tracking::ImageTracker;

// A 4 × 2 RGBA image whose every pixel differs from the others.
std::shared_ptr<ImageObjC> patternImage() {
    auto image = std::make_shared<ImageObjC>(4, 2, ColorSpace::RGBA, true);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            // Rows are reached through bytesPerRow because a row may be longer than its pixels.
            // Red runs 10, 50, 90, 130 across and green is 20 or 120 by row, so a shifted,
            // mirrored or flipped copy cannot match.
            unsigned char* p = image->data + y * image->bytesPerRow + x * 4;
            p[0] = static_cast<unsigned char>(40 * x + 10);
            p[1] = static_cast<unsigned char>(100 * y + 20);
            p[2] = 200;
            p[3] = 255;
        }
    return image;
}

std::shared_ptr<TextureBase> uploaded(const ImageObjC& image) {
    // The shared pointer takes over the texture the factory call returns, so the frame and the
    // test can both hold it.
    std::shared_ptr<TextureBase> texture(BV::OpenGL::createTextureToRead(image.width, image.height, ColorSpace::RGBA));
    texture->loadImage(&image);
    return texture;
}

// The same pixels in the same order (the read-back keeps the image's top row first).
bool samePixels(const ImageObjC& a, const ImageObjC& b) {
    if (a.width != b.width || a.height != b.height)
        return false;
    // Compared row by row, since the two images may have different strides and any padding bytes
    // carry no meaning. Four bytes per pixel are assumed for both.
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.data + y * a.bytesPerRow, b.data + y * b.bytesPerRow, 4 * static_cast<size_t>(a.width)))
            return false;
    return true;
}

TEST(ImageTrackerAnswers, TakesTheFoldedAreaAndColourSpacesAsTheyAre) {
    TrackingParameters parameters;
    parameters.updateTargetResolutionArea(921600);
    parameters.updateTargetColorSpaces({ColorSpace::RGBA, ColorSpace::BGRA});
    // Built from default parameters, so the answers below can only come from the parameters passed
    // to each call.
    ImageTracker tracker{BV::TrackingParameters{}};
    EXPECT_EQ(tracker.getSupportedResolutionArea(parameters), 921600u);
    EXPECT_EQ(tracker.getSupportedColorspaces(parameters), (BV::Tracking::ColorSpaceSet{ColorSpace::RGBA}));
    // Equal addresses show that the parameters' own set is handed back by reference, not a copy;
    // the reference lasts no longer than the parameters.
    EXPECT_EQ(&tracker.getSupportedColorspaces(parameters), &parameters.getTargetColorSpaces());
    EXPECT_TRUE(BV::Tracking::Factory().knowsTrackerForRequirement(BV::TrackingRequirement::IMAGE));
}

// Both outputs are required but only the camera image is supplied. The stereo step has to throw
// before the camera step runs, which the null camera texture at the end confirms. No GL context is
// set up here.
TEST(ImageTrackerFailures, StereoRequiredWithoutTextureThrowsAndMakesNoCameraTexture) {
    TrackingParameters parameters;
    parameters.setStereoImageRequired(true);
    parameters.setCameraTextureRequired(true);
    ImageTracker tracker{BV::TrackingParameters{}};
    TrackingData data;
    auto image = patternImage();
    try {
        tracker.track(image.get(), nullptr, &data, parameters);
        // FAIL returns from the test rather than throwing, so the handler below does not swallow
        // it.
        FAIL() << "no exception";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "Stereo image required but no stereo texture provided");
    }
    EXPECT_EQ(data.imageTrackingData.cameraTexture, nullptr);
}

// Member order matters: the context is constructed before the tracker and destroyed after it, so
// whatever GL objects the tracker owns are released while the context still exists.
struct ImageTrackerGL : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    BV::Testing::GLTestContext context;
    ImageTracker tracker{BV::TrackingParameters{}};
    TrackingParameters parameters;
};

TEST_F(ImageTrackerGL, ReadsTheStereoTextureBackEveryFrameIntoANewImage) {
    auto source = patternImage();
    parameters.setStereoImageRequired(true);
    TrackingData first, second;
    first.imageTrackingData.stereoTexture = uploaded(*source);
    // Both frames share one source texture, so two distinct images can only come from two separate
    // reads.
    second.imageTrackingData.stereoTexture = first.imageTrackingData.stereoTexture;
    tracker.track(nullptr, nullptr, &first, parameters);
    tracker.track(nullptr, nullptr, &second, parameters);
    auto* a = dynamic_cast<ImageObjC*>(first.imageTrackingData.stereoImage.get());
    auto* b = dynamic_cast<ImageObjC*>(second.imageTrackingData.stereoImage.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both frames are still alive here, so different addresses really mean different images and
    // not reused memory.
    EXPECT_NE(a, b);  // the first frame's image is not overwritten by the second read
    EXPECT_TRUE(samePixels(*a, *source));
    EXPECT_TRUE(samePixels(*b, *source));
}

TEST_F(ImageTrackerGL, SingleFrameModeReadsOnceAndDropsTheImageWhenNotRequired) {
    auto source = patternImage();
    parameters.setStereoImageRequired(true);
    parameters.setIsSingleFrameMode(true);
    // Only the first frame gets a texture. The other two would throw if the tracker tried to read
    // for them, so they succeed only through the image it kept.
    TrackingData frames[3];
    frames[0].imageTrackingData.stereoTexture = uploaded(*source);
    for (auto& frame : frames)
        tracker.track(nullptr, nullptr, &frame, parameters);  // later frames carry no texture: no read
    ASSERT_NE(frames[0].imageTrackingData.stereoImage, nullptr);
    // Comparing shared pointers tests identity: the later frames hold the very same image, not an
    // equal copy.
    EXPECT_EQ(frames[1].imageTrackingData.stereoImage, frames[0].imageTrackingData.stereoImage);
    EXPECT_EQ(frames[2].imageTrackingData.stereoImage, frames[0].imageTrackingData.stereoImage);

    // A frame without the requirement leaves its own image alone and drops the kept one.
    parameters.setStereoImageRequired(false);
    TrackingData untouched;
    auto own = std::make_shared<ImageObjC>(1, 1, ColorSpace::RGBA, true);
    untouched.imageTrackingData.stereoImage = own;
    tracker.track(nullptr, nullptr, &untouched, parameters);
    EXPECT_EQ(untouched.imageTrackingData.stereoImage, own);
    // Requiring the image again without a texture throws only if the previous call really dropped
    // the kept image; otherwise that image would be served here.
    parameters.setStereoImageRequired(true);
    TrackingData noTexture;
    EXPECT_THROW(tracker.track(nullptr, nullptr, &noTexture, parameters), BV::Exception);
}

TEST_F(ImageTrackerGL, CameraTextureIsTheHandedTextureOrTheUploadedImage) {
    auto source = patternImage();
    TrackingData notRequired;
    // Both an image and a texture are offered, yet nothing is published, because the default
    // parameters do not ask for a camera texture.
    tracker.track(source.get(), uploaded(*source), &notRequired, parameters);
    EXPECT_EQ(notRequired.imageTrackingData.cameraTexture, nullptr);

    parameters.setCameraTextureRequired(true);
    TrackingData handed;
    auto texture = uploaded(*source);
    tracker.track(source.get(), texture, &handed, parameters);
    // Both kinds arrive wrapped, upright: the identity transform over the texture itself.
    const auto& wrapped = handed.imageTrackingData.cameraTexture;
    ASSERT_NE(wrapped, nullptr);
    // The wrapper refers to the handed texture itself, so no copy was made even though an image
    // was offered as well.
    EXPECT_EQ(wrapped->texture->getEngineTexture(), texture);
    EXPECT_TRUE(BV::TextureWithTransform::isIdentity(wrapped->transform));

    TrackingData fromImage;
    tracker.track(source.get(), nullptr, &fromImage, parameters);
    ASSERT_NE(fromImage.imageTrackingData.cameraTexture, nullptr);
    EXPECT_TRUE(BV::TextureWithTransform::isIdentity(fromImage.imageTrackingData.cameraTexture->transform));
    // This takes a second reference to the uploaded texture, which matters for the pool check
    // further down.
    auto made = fromImage.imageTrackingData.cameraTexture->texture->getEngineTexture();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getWidth(), 4);
    EXPECT_EQ(made->getHeight(), 2);
    // Index 4 * x is the red byte of pixel x, so the first row should read 10, 50, 90, 130.
    const auto pixels = BV::Testing::readGLTextureRGBA(made->getTextureId(), 0, 0, 4, 2);
    // Row 0 of the read is the image's first row as uploaded.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixels[static_cast<size_t>(4 * x)], 40 * x + 10) << x;

    // The upload came from the engine's pool and goes back to it when the frame lets go.
    const BV::TexturePool::Key key{{4, 2}, ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte};
    // Counted before the release because the shared pool may already hold free textures of this
    // key; only the difference of one is meaningful.
    const std::size_t freeBefore = BV::TexturePool::Instance()->freeCount(BV::TexturePool::Type::ToRead, key);
    fromImage.imageTrackingData.cameraTexture.reset();
    // The texture can return to the pool only once the last reference is gone, so this local one
    // has to be dropped along with the frame's.
    made.reset();
    EXPECT_EQ(BV::TexturePool::Instance()->freeCount(BV::TexturePool::Type::ToRead, key), freeBefore + 1);

    TrackingData nothing;
    // Starts with a leftover texture to show that track overwrites it with null when there is
    // neither a texture nor an image, rather than leaving the old one.
    nothing.imageTrackingData.cameraTexture = wrapped;
    tracker.track(nullptr, nullptr, &nothing, parameters);
    EXPECT_EQ(nothing.imageTrackingData.cameraTexture, nullptr);
}

}  // namespace
