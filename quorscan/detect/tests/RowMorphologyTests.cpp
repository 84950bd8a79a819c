/*
 * Checks openWithEllipse pixel for pixel against cv::morphologyEx with an elliptical kernel,
 * running each non-empty mask through every kernel side.
 */
#include "quorscan/detect/RowMorphology.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

namespace {

// The row-by-row opening is OpenCV's elliptical opening exactly, border included: on
// seeded blobs that touch the edges and on a binarised photograph, for kernels from
// 1 to wider than the picture.
TEST(RowMorphology, OpeningEqualsOpenCVsEllipticalOpening) {
    cv::RNG random(7);
    cv::Mat blobs = cv::Mat::zeros(97, 131, CV_8UC1);
    for (int i = 0; i < 40; ++i) {
        // Centres may fall up to 10 pixels outside the 131 x 97 picture, so that its border can
        // cut through an ellipse.
        const cv::Point centre(random.uniform(-10, 141), random.uniform(-10, 107));
        cv::ellipse(blobs, centre, cv::Size(random.uniform(2, 30), random.uniform(2, 30)), random.uniform(0, 180), 0,
                    360, cv::Scalar(255), cv::FILLED);
    }
    cv::randu(blobs(cv::Rect(10, 10, 30, 30)), 0, 2);  // speckle, 0 or 1
    // The crop shares its pixels with blobs, so this changes the mask in place: 1 becomes 255, the
    // value the ellipses are filled with.
    blobs(cv::Rect(10, 10, 30, 30)) *= 255;
    cv::Mat photograph;
    const std::string file = "/usr/share/doc/opencv-doc/examples/data/building.jpg";
    // Without the file the photograph stays empty and the loop below skips it.
    if (std::filesystem::exists(file)) {
        cv::threshold(cv::imread(file, cv::IMREAD_GRAYSCALE), photograph, 128, 255, cv::THRESH_BINARY);
    }
    for (const cv::Mat& mask : {blobs, photograph, cv::Mat(cv::Mat::ones(5, 3, CV_8UC1) * 255)}) {
        if (mask.empty()) {
            continue;
        }
        for (const int side : {1, 3, 5, 9, 21, 33, 61, 201}) {
            SCOPED_TRACE(::testing::Message() << mask.size() << " side " << side);
            cv::Mat expected;
            cv::morphologyEx(mask, expected, cv::MORPH_OPEN,
                             cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side)));
            cv::Mat opened;
            quorscan::openWithEllipse(mask, opened, side);
            // A size mismatch must end the test here, because the pixel comparison needs equal
            // sizes.
            ASSERT_EQ(opened.size(), expected.size());
            EXPECT_EQ(cv::countNonZero(opened != expected), 0);
        }
    }
}

}  // namespace
