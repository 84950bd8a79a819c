// A lens that attaches a flat magenta quad to the head (at the face model's centre),
// through the camera-pipeline program on opencv-doc's messi5.jpg as its camera: from the
// first frame the face is found in, every photo shows the quad, its centre within a tenth
// of the face's width of the centre of the face box OpenCV's frontal cascade finds on the
// camera's frame.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
constexpr double MAX_OFFSET_IN_FACE_WIDTHS = 0.1;
constexpr std::size_t MIN_PHOTOS = 5;

std::vector<cv::Mat> photosOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<cv::Mat> photos;
    for (const std::string& name : names)
        photos.push_back(cv::imread(name, cv::IMREAD_COLOR));
    return photos;
}

std::string runProgram(const QStringList& arguments) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(CAMERA_PIPELINE_BINARY), arguments);
    EXPECT_TRUE(program.waitForFinished(180000));
    const std::string output = QString::fromUtf8(program.readAll()).toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output;
    return output;
}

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
    cv::CascadeClassifier cascade(CASCADE);
    cv::Mat grey;
    cv::cvtColor(reference, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(grey, faces, 1.1, 5, 0, {24, 24});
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
    // The face is found within the first frames (later on a loaded machine); from then on
    // the quad is on it in every frame.
    std::size_t first = 0;
    while (first < photos.size() && magentaOf(photos[first]).pixels == 0)
        ++first;
    ASSERT_LE(first, photos.size() / 4) << "the quad came only at photo " << first << " of " << photos.size();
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
