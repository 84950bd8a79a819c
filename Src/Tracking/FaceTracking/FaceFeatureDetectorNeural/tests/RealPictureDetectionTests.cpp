// The core resources' face detector on real photographs nobody on the project made
// (opencv-doc's examples): it finds the faces listed by hand and nothing on faceless
// pictures. Skipped where set-up has not fetched the trained network.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/FaceTracking/FaceFeatureDetectorNeural/FaceFeatureDetectorNeural.h"

namespace BV::Tracking::Face {
namespace {

const std::string OPENCV_DATA = "/usr/share/doc/opencv-doc/examples/data/";
const std::string OPENCV_HTML = "/usr/share/doc/opencv-doc/opencv4/html/";

// Top-left origin, pixels of the picture.
struct Box {
    float x, y, width, height;
};

// Intersection over union: two 10x10 boxes shifted by 5 in x overlap in 50 of 150, which gives
// 0.33. At least one box must have an area, or the division is 0 by 0.
float iou(const Box& a, const Box& b) {
    const float left = std::max(a.x, b.x), right = std::min(a.x + a.width, b.x + b.width);
    const float top = std::max(a.y, b.y), bottom = std::min(a.y + a.height, b.y + b.height);
    // Each side is cut off at zero before multiplying, because two negative sides of boxes apart
    // in both directions would give a positive overlap.
    const float overlap = std::max(0.0f, right - left) * std::max(0.0f, bottom - top);
    return overlap / (a.width * a.height + b.width * b.height - overlap);
}

class RealPictureDetection : public ::testing::Test {
protected:
    void SetUp() override {
        Utils::setCoreResourcePath(QUOR_TEST_CORE_RESOURCES_DIR);
        const Resource model = FaceFeatureDetectorNeural::defaultModelResource();
        // A missing configuration folder is a failure, while a missing network only skips the
        // test.
        ASSERT_FALSE(model.path.empty()) << "the core resources hold the face detector";
        if (!FileUtils::checkFileExist(Utils::getModelsPath() + "engine/blazeface-back.dnn"))
            GTEST_SKIP() << "no blazeface-back.dnn in " << Utils::getModelsPath()
                         << "engine (tools/fetch-models.sh, tools/convert-models.sh)";
    }

    // The faces found on the picture at its own size.
    static std::vector<Box> detect(const std::string& path) {
        const cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
        EXPECT_FALSE(read.empty()) << path << " (opencv-doc)";
        // The expectation above records the failure but does not stop, and a function returning a
        // value cannot use the asserting form. The colour conversion below would throw on an empty
        // picture.
        if (read.empty())
            return {};
        cv::Mat rgba;
        // OpenCV reads pictures as BGR, and the detector refuses everything but RGBA.
        cv::cvtColor(read, rgba, cv::COLOR_BGR2RGBA);
        auto neural = std::make_shared<FaceFeatureDetectorNeural>(IFaceFeatureDetector::DetectionQuality::Default,
                                                                  nullptr, nullptr, false);
        neural->setModelResources(FaceFeatureDetectorNeural::defaultModelResource());
        // The network is set up at the picture's own size, so detection runs without a resize.
        neural->initializeDetector({rgba.cols, rgba.rows}, true);
        EXPECT_TRUE(neural->isReady());
        if (!neural->isReady())
            return {};
        // Borrows the pixels of rgba, which stays alive until the boxes have been collected.
        ImageBase image(rgba.data, rgba.cols, rgba.rows, static_cast<int>(rgba.step), ::BV::ColorSpace::RGBA,
                        ImageBase::doNothingDeallocator);
        FaceFeatureDetectorInternalData data;
        data.input = FaceFeatureDetectorInput::ofImage(&image);
        std::vector<Box> boxes;
        // Turns the bottom-left origin back into the top-left one of the listed boxes: in a
        // picture of 100 rows, a face at y 20 with height 30 has its top at 50.
        for (const Rect<float>& face : neural->detectFeaturesOnImageOrTexture(data, false).faces)
            boxes.push_back({face.x, static_cast<float>(rgba.rows) - face.y - face.height, face.width, face.height});
        return boxes;
    }
};

TEST_F(RealPictureDetection, FindsTheFacesListedByHand) {
    struct Picture {
        std::string path;
        std::vector<Box> faces;
    };
    // Each face from the hairline to the chin and cheek to cheek, read off the pictures.
    const Picture pictures[] = {
        {OPENCV_DATA + "messi5.jpg", {{220, 96, 38, 36}}},
        {OPENCV_HTML + "example.jpg", {{38, 141, 305, 388}, {422, 141, 305, 388}, {805, 150, 305, 388}}},
        {OPENCV_HTML + "face_swapped.jpg", {{108, 70, 114, 142}}},
    };
    // The default factors, the same ones the detector uses when built without experiments.
    const FaceFeatureDetectorNeural::RectCoefficients factors;
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.path);
        const std::vector<Box> found = detect(picture.path);
        // An equal count together with a match for each listed face leaves no room for false
        // detections beside the right ones.
        EXPECT_EQ(found.size(), picture.faces.size());
        for (const Box& face : picture.faces) {
            // The detector's rectangles are face boxes scaled about their centre by its factors.
            const float width = face.width * factors.width, height = face.height * factors.height;
            // For the 38x36 face at 220, 96 the scaled size is 40.66x26.64, so the expected corner
            // moves to 218.67, 100.68.
            const Box expected{face.x + (face.width - width) / 2, face.y + (face.height - height) / 2, width, height};
            float best = 0.0f;
            // Takes the best match over all boxes, so the order of the detections does not matter.
            for (const Box& box : found)
                best = std::max(best, iou(expected, box));
            EXPECT_GE(best, 0.5f) << "face at " << face.x << ", " << face.y;
        }
    }
}

// An unreadable picture also gives an empty list, but detect records a failure for it, so a
// missing file cannot pass as a faceless one.
TEST_F(RealPictureDetection, FindsNothingOnFacelessPictures) {
    for (const char* name : {"blox.jpg", "orange.jpg", "sudoku.png"})
        EXPECT_TRUE(detect(OPENCV_DATA + name).empty()) << name;
}

}  // namespace
}  // namespace BV::Tracking::Face
