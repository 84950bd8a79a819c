// The OpenCV backend of the Core Image face detector: the cascades load, and
// detection runs on made-up pictures in every orientation and with a margin, and
// on a real face set in a grey frame.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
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

// opencv-doc's messi5.jpg in the middle of a mid-grey frame, as a camera frame
// showing a picture would; the margin of repeated edges must not cost the face.
TEST(CascadeFaceDetector, FindsARealFaceInAGreyFrameWithAndWithoutTheMargin) {
    const char* PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
    if (!std::filesystem::exists(PICTURE))
        GTEST_SKIP() << "opencv-doc's messi5.jpg is not installed";
    const cv::Mat picture = cv::imread(PICTURE, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(picture.empty());
    cv::Mat frame(360, 640, CV_8UC1, cv::Scalar(90));
    const cv::Rect placed((frame.cols - picture.cols) / 2, (frame.rows - picture.rows) / 2, picture.cols, picture.rows);
    picture.copyTo(frame(placed));
    for (Accuracy accuracy : {Accuracy::Low, Accuracy::High}) {
        auto detector = createFaceDetector(accuracy);
        ASSERT_TRUE(detector);
        // The face as the cascade finds it on the picture alone, moved into the frame's
        // Core Image coordinates (origin at the bottom left).
        DetectionOptions alone;
        alone.minFeatureSize = 0.1;
        const std::vector<Rect> own =
            detector->featuresInImage(ImageView{picture.data, picture.cols, picture.rows,
                                                static_cast<std::size_t>(picture.cols), ImageFormat::R8},
                                      alone);
        ASSERT_FALSE(own.empty());
        const Rect face = *std::max_element(own.begin(), own.end(), [](const Rect& a, const Rect& b) {
            return a.width * a.height < b.width * b.height;
        });
        const float faceX = face.x + static_cast<float>(placed.x) + face.width / 2;
        const float faceY = face.y + static_cast<float>(frame.rows - placed.y - placed.height) + face.height / 2;
        for (bool margin : {false, true}) {
            SCOPED_TRACE(testing::Message() << "accuracy " << static_cast<int>(accuracy) << " margin " << margin);
            DetectionOptions options;
            options.minFeatureSize = 0.1;
            if (margin)
                options.clampedCrop = Rect{-0.25f * 640, -0.1f * 360, 1.5f * 640, 1.2f * 360};
            const std::vector<Rect> found =
                detector->featuresInImage(ImageView{frame.data, 640, 360, 640, ImageFormat::R8}, options);
            // A detection centred on the face box (grown by a tenth on every side).
            bool onFace = false;
            for (const Rect& r : found)
                onFace = onFace || (std::abs(r.x + r.width / 2 - faceX) < 0.6f * face.width &&
                                    std::abs(r.y + r.height / 2 - faceY) < 0.6f * face.height);
            EXPECT_TRUE(onFace) << found.size() << " found";
        }
    }
}

}  // namespace
}  // namespace Platform::CoreImage
