// The face check's own view of what lies under a tracked box, on real pictures shown as the
// file camera shows them (fitted into a grey 1280x720 frame).
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <string>

#include "tools/demo-catalogue/FaceUnderBox.h"

namespace {

const std::string SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data/";
const std::string OPENCV = "/usr/share/doc/opencv-doc/examples/data/";

struct Shown {
    cv::Mat grey;
    double scale = 1;
    cv::Point2d offset;
    cv::Rect2f box(cv::Rect2f inPicture) const {
        return {static_cast<float>(offset.x + scale * inPicture.x), static_cast<float>(offset.y + scale * inPicture.y),
                static_cast<float>(scale * inPicture.width), static_cast<float>(scale * inPicture.height)};
    }
};

Shown shown(const std::string& path) {
    const cv::Mat picture = cv::imread(path, cv::IMREAD_GRAYSCALE);
    Shown s;
    if (picture.empty())
        return s;
    s.scale = std::min(1280.0 / picture.cols, 720.0 / picture.rows);
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), s.scale, s.scale, cv::INTER_LINEAR);
    s.grey = cv::Mat(720, 1280, CV_8UC1, cv::Scalar(128));
    s.offset = {(1280.0 - scaled.cols) / 2, (720.0 - scaled.rows) / 2};
    scaled.copyTo(
        s.grey(cv::Rect(static_cast<int>(s.offset.x), static_cast<int>(s.offset.y), scaled.cols, scaled.rows)));
    return s;
}

TEST(FaceUnderBox, FacesAreSeenUnderTheirBoxesAndGrassIsNot) {
    if (!std::filesystem::exists(DemoCatalogue::FaceUnderBox::DEFAULT_CASCADE) ||
        !std::filesystem::exists(SKIMAGE + "camera.png") || !std::filesystem::exists(OPENCV + "messi5.jpg"))
        GTEST_SKIP() << "needs opencv-data, opencv-doc and scikit-image's pictures";
    struct Case {
        std::string picture;
        cv::Rect2f box;  // brows to chin, cheek to cheek, in the picture's pixels
        bool face;
    };
    const Case cases[] = {
        {OPENCV + "messi5.jpg", {218, 94, 42, 44}, true},
        {SKIMAGE + "astronaut.png", {178, 85, 94, 97}, true},
        {SKIMAGE + "camera.png", {178, 110, 80, 88}, true},
        // The grass by the tripod's foot, where the checker mask sat, and beside it.
        {SKIMAGE + "camera.png", {330, 420, 75, 75}, false},
        {SKIMAGE + "camera.png", {420, 280, 80, 80}, false},
        {SKIMAGE + "camera.png", {300, 330, 60, 60}, false},
        // The flag and the shuttle beside a real face.
        {SKIMAGE + "astronaut.png", {5, 40, 85, 90}, false},
        {SKIMAGE + "astronaut.png", {380, 60, 80, 80}, false},
    };
    DemoCatalogue::FaceUnderBox check;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + " at " + std::to_string(c.box.x) + "," + std::to_string(c.box.y));
        const Shown s = shown(c.picture);
        ASSERT_FALSE(s.grey.empty());
        EXPECT_EQ(check.seesFace(s.grey, s.box(c.box)), c.face);
    }
}

TEST(FaceUnderBox, AMissingCascadeIsNamedAndEmptyInputSeesNothing) {
    EXPECT_THROW(DemoCatalogue::FaceUnderBox("/nonexistent/cascade.xml"), std::runtime_error);
    if (!std::filesystem::exists(DemoCatalogue::FaceUnderBox::DEFAULT_CASCADE))
        GTEST_SKIP() << "needs opencv-data";
    DemoCatalogue::FaceUnderBox check;
    EXPECT_FALSE(check.seesFace(cv::Mat(), {0, 0, 10, 10}));
    EXPECT_FALSE(check.seesFace(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)), {200, 200, 10, 10}));
    EXPECT_FALSE(check.seesFace(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)), {10, 10, 0, 10}));
}

}  // namespace
