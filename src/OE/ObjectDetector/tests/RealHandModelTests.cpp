// The hand system with the engine's default hand model folder's
// configuration and the converted palm detector of the models folder, on
// real pictures. Skipped without the converted network.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Utils.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"

namespace OE::ObjectDetector {
namespace {

namespace fs = std::filesystem;

const std::string PICTURES = "/usr/share/doc/opencv-doc/opencv4/html/";
const std::string NETWORK = "handdetect.dnn";

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

float iou(const cv::Rect2f& a, const cv::Rect2f& b) {
    const float overlap = (a & b).area();
    return overlap / (a.area() + b.area() - overlap);
}

class RealHandModel : public ::testing::Test {
protected:
    void SetUp() override {
        network = BV::Utils::getModelsPath() + "engine/" + NETWORK;
        if (!fs::exists(network))
            GTEST_SKIP() << "no " << network << " (tools/fetch-models.sh, tools/convert-models.sh)";
    }

    // The hands the system detects on the picture centred in a black frame
    // 1.4 times its longer side, as boxes of the picture's pixels.
    std::vector<cv::Rect2f> detect(const std::string& path) const {
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        EXPECT_FALSE(picture.empty()) << path << " (opencv-doc)";
        if (picture.empty())
            return {};
        const int side = std::max(picture.cols, picture.rows) * 7 / 5;
        const int top = (side - picture.rows) / 2, left = (side - picture.cols) / 2;
        cv::Mat padded, rgba;
        cv::copyMakeBorder(picture, padded, top, side - picture.rows - top, left, side - picture.cols - left,
                           cv::BORDER_CONSTANT);
        cv::cvtColor(padded, rgba, cv::COLOR_BGR2RGBA);

        auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
        files->Add("hand_data.json",
                   readAll(std::string(QUOR_TEST_CORE_RESOURCES_DIR) + "TrackingData/objectdetection/hand_data.json"));
        files->Add(NETWORK, readAll(network));
        System::Params params;
        params.asyncDetection = false;
        params.enableTracking = false;
        System system(params);
        EXPECT_TRUE(system.RegisterModel(files, false, false).get());
        system.SetFrameData(Camera(rgba.cols, rgba.rows, 60.0), rgba);
        system.Update();
        std::vector<cv::Rect2f> boxes;
        const auto s = static_cast<float>(side);
        for (const ObjectDetector::ObjectInfo& hand : system.GetDetectedObjects())
            boxes.emplace_back(hand.box.x * s - static_cast<float>(left), hand.box.y * s - static_cast<float>(top),
                               hand.box.width * s, hand.box.height * s);
        return boxes;
    }

    std::string network;
};

// The hand's box read off each picture; the wrist leaves the picture on the
// left, so the box found is taken inside the picture.
TEST_F(RealHandModel, FindsTheHandOfEachPictureAndNoneWithoutHands) {
    const struct {
        const char* picture;
        cv::Rect2f hand;
    } CASES[] = {
        {"handSrc.jpg", {0, 0, 550, 455}},
        {"handDst.jpg", {0, 0, 600, 465}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.picture);
        const std::vector<cv::Rect2f> hands = detect(PICTURES + c.picture);
        ASSERT_EQ(hands.size(), 1u);
        const cv::Rect2f inPicture = hands[0] & cv::Rect2f(0, 0, 640, 480);
        EXPECT_GE(iou(inPicture, c.hand), 0.5f) << hands[0];
    }
    EXPECT_TRUE(detect("/usr/share/doc/opencv-doc/examples/data/building.jpg").empty()) << "building.jpg";
}

}  // namespace
}  // namespace OE::ObjectDetector
