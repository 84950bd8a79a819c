// A lens that attaches a flat magenta quad to the head (at the face model's centre),
// through the camera-pipeline program on opencv-doc's messi5.jpg as its camera: from the
// first frame the face is found in, every photo shows the quad, its centre within a tenth
// of the face's width of the centre of the face box OpenCV's frontal cascade finds on the
// camera's frame.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "testing/base/TempFolder.h"
#include "tools/camera-pipeline/tests/PictureRuns.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

namespace fs = std::filesystem;
using namespace CameraPipelineTesting;

constexpr double MAX_OFFSET_IN_FACE_WIDTHS = 0.1;
constexpr std::size_t MIN_PHOTOS = 5;

// The centre of the photo's magenta pixels (JPEG: loose bounds); none gives a negative count.
struct Quad {
    int pixels = 0;
    cv::Point2d centre;
};
Quad magentaOf(const cv::Mat& photo) {
    cv::Mat mask;
    cv::inRange(photo, cv::Scalar(180, 0, 180), cv::Scalar(255, 90, 255), mask);
    const cv::Moments m = cv::moments(mask, true);
    Quad quad;
    quad.pixels = cv::countNonZero(mask);
    if (m.m00 > 0)
        quad.centre = {m.m10 / m.m00, m.m01 / m.m00};
    return quad;
}

TEST(HeadLensPicture, TheHeadsQuadIsShownOnTheFaceInEveryFrame) {
    BV_REQUIRE_GL();
    if (!fs::exists(PICTURE) || !fs::exists(CASCADE))
        GTEST_SKIP() << "opencv-doc's messi5.jpg or opencv-data's frontal cascade is not installed";
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    const std::string camera = folder.file("camera");
    runProgram({"--picture", PICTURE, "--photo-count", "5", "--photos", QString::fromStdString(camera)});
    const std::vector<cv::Mat> cameraPhotos = photosOf(camera);
    ASSERT_FALSE(cameraPhotos.empty());
    const cv::Mat& reference = cameraPhotos.back();
    const std::vector<cv::Rect> faces = frontalFaces(reference);
    ASSERT_EQ(faces.size(), 1u) << "messi5.jpg shows one frontal face";
    const cv::Rect face = faces[0];
    const cv::Point2d faceCentre(face.x + face.width / 2.0, face.y + face.height / 2.0);
    ASSERT_EQ(magentaOf(reference).pixels, 0) << "the camera's own frames show no magenta";

    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.head = BV::Diorel::Infrastructure::SceneLensHead{};
    const std::string lens = folder.file("head.lns");
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("head"), lens);
    const std::string shown = folder.file("shown");
    const std::string output = runProgram({"--picture", PICTURE, "--lens", QString::fromStdString(lens),
                                           "--photo-count", "24", "--photos", QString::fromStdString(shown)});
    const std::vector<cv::Mat> photos = photosOf(shown);
    ASSERT_GE(photos.size(), MIN_PHOTOS) << output;
    // The face is found after as many frames as the tracker's worker takes, more on a busy
    // machine; from then on the quad is on it in every frame.
    std::size_t first = 0;
    while (first < photos.size() && magentaOf(photos[first]).pixels == 0)
        ++first;
    ASSERT_LT(first, photos.size()) << "no photo of " << photos.size() << " shows the quad\n" << output;
    for (std::size_t i = first; i < photos.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "photo " << i << " of " << photos.size());
        const Quad quad = magentaOf(photos[i]);
        ASSERT_GT(quad.pixels, 0) << "the quad left the head";
        EXPECT_LE(std::abs(quad.centre.x - faceCentre.x), MAX_OFFSET_IN_FACE_WIDTHS * face.width)
            << "quad at " << quad.centre << ", face box " << face;
        EXPECT_LE(std::abs(quad.centre.y - faceCentre.y), MAX_OFFSET_IN_FACE_WIDTHS * face.width)
            << "quad at " << quad.centre << ", face box " << face;
    }
}

}  // namespace
