// The OpenCV backend of the Core Image face detector: the cascades load, and
// detection runs on made-up pictures in every orientation and with a margin.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/coreimage/FaceDetector.h"

namespace Platform::CoreImage {
namespace {

TEST(CascadeFaceDetector, LoadsItsCascadesAndFindsNoFaceInAGradient) {
    for (Accuracy accuracy : {Accuracy::Low, Accuracy::High}) {
        auto detector = createFaceDetector(accuracy);
        ASSERT_TRUE(detector) << cascadePathFor(accuracy);
        std::vector<std::uint8_t> gray(160 * 120);
        for (std::size_t i = 0; i < gray.size(); ++i)
            gray[i] = static_cast<std::uint8_t>((i % 160) + (i / 160));
        std::vector<std::uint8_t> rgba(160 * 120 * 4, 128);
        for (int orientation : {1, 3, 6, 8}) {
            DetectionOptions options;
            options.orientation = orientation;
            options.minFeatureSize = 0.2;
            EXPECT_TRUE(
                detector->featuresInImage(ImageView{gray.data(), 160, 120, 160, ImageFormat::R8}, options).empty());
            options.clampedCrop = Rect{-40, -12, 240, 144};
            EXPECT_TRUE(
                detector->featuresInImage(ImageView{rgba.data(), 160, 120, 640, ImageFormat::RGBA8}, options).empty());
        }
    }
}

TEST(CascadeFaceDetector, BadPicturesAndMissingCascadesGiveNothing) {
    auto detector = createFaceDetector(Accuracy::Low);
    ASSERT_TRUE(detector);
    std::vector<std::uint8_t> bytes(16);
    EXPECT_TRUE(detector->featuresInImage(ImageView{nullptr, 4, 4, 4, ImageFormat::R8}, {}).empty());
    EXPECT_TRUE(detector->featuresInImage(ImageView{bytes.data(), 4, 4, 2, ImageFormat::R8}, {}).empty());
    ::setenv("QUOR_OPENCV_CASCADES", "/nonexistent", 1);
    EXPECT_FALSE(createFaceDetector(Accuracy::Low));
    ::unsetenv("QUOR_OPENCV_CASCADES");
}

}  // namespace
}  // namespace Platform::CoreImage
