// The person segmentation model of the models folder (tools/convert-models.sh
// writes it with its configuration) on real pictures: people's faces, as
// OpenCV's frontal cascade finds them, are inside the person mask, the top
// corners and a picture without people are background, and a still picture
// keeps its mask from frame to frame. Skipped when the models are missing.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Utils.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Segmentation/SegmentationSystem.h"
#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/OE/Segmentation/testing/SystemTestAccess.h"

namespace {

using OE::Segmentation::System;
namespace fs = std::filesystem;

constexpr const char* CONFIG = "selfie-segmentation.json";
constexpr const char* CASCADE = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
constexpr const char* DATA = "/usr/share/doc/opencv-doc/examples/data/";
// scikit-image's pictures (Debian's python3-skimage).
constexpr const char* SKIMAGE_DATA = "/usr/lib/python3/dist-packages/skimage/data/";
constexpr double MIN_FACE_COVER = 0.95;
constexpr double MAX_CORNER_PERSON = 0.05;
constexpr double MAX_EMPTY_PERSON = 0.05;
constexpr double MAX_CHANGE_PER_FRAME = 0.01;
// The moving-person run: a view sliding STEP px a frame over FRAMES frames.
constexpr int FRAMES = 40;
constexpr int STEP = 3;
constexpr int STALE_FRAMES = 1;
constexpr double MIN_PROPAGATED_IOU = 0.75;

std::string engineFolder() { return BV::Utils::getModelsPath() + "engine"; }

bool modelsPresent() { return fs::exists(engineFolder() + "/" + CONFIG) && fs::exists(engineFolder() + "/selfie.dnn"); }

// One system at the picture's size, masks of "person": synchronous, or as the green screen
// lens runs it (the network on the worker, optical flow between its runs).
class PictureSegmenter {
public:
    explicit PictureSegmenter(cv::Size size, bool propagated = false) : system_(params(size, propagated)) {
        system_.Init(params(size, propagated), std::make_shared<OE::SystemFileFactory>(engineFolder()), CONFIG);
        system_.RegisterMaskLabelWithParams({"person"}, {System::MaskParams{}});
    }
    bool available() const { return system_.IsSystemAvailable(); }
    // False until the first prediction has finished.
    bool hasMask() { return system_.GetMaskPixelPercentage("person") >= 0.0f; }
    // Waits for the worker's run launched by the last segment(), so the next frame
    // collects it: how many frames a mask is moved over is then the test's, not the machine's.
    void finishPrediction() {
        System::Impl& impl = OE::Segmentation::Testing::implOf(system_);
        if (impl.pendingPrediction.valid())
            impl.pendingPrediction.wait();
    }

    // The person mask at the picture's size, 0..255.
    cv::Mat segment(const cv::Mat& picture) {
        const auto [width, height] = system_.GetSystemInputSize();
        cv::Mat colour, grey, mask;
        cv::resize(picture, colour, {width, height}, 0, 0, cv::INTER_AREA);
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        system_.Update(colour, grey);
        cv::resize(system_.GetMask("person"), mask, picture.size(), 0, 0, cv::INTER_LINEAR);
        return mask;
    }

private:
    static System::GlobalParams params(cv::Size size, bool propagated) {
        System::GlobalParams p;
        p.runSystemAsync = propagated;
        p.opticalFlowEnabled = propagated;
        p.opticalFlowSkippingEnabled = propagated;
        p.imageWidth = size.width;
        p.imageHeight = size.height;
        p.inputSizeIndex = 0;
        return p;
    }
    System system_;
};

double personShare(const cv::Mat& mask, const cv::Rect& region) {
    return cv::countNonZero(mask(region) >= 128) / static_cast<double>(region.area());
}

std::vector<cv::Rect> faces(const cv::Mat& picture) {
    cv::CascadeClassifier cascade(CASCADE);
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> found;
    cascade.detectMultiScale(grey, found, 1.1, 5, 0, {24, 24});
    return found;
}

struct Picture {
    std::string name;
    cv::Mat image;
};

std::vector<Picture> picturesWithPeople() {
    std::vector<Picture> out;
    // Not html/example.jpg: three faces pasted edge to edge, its people's hair
    // fills the top corners.
    out.push_back({"messi5.jpg", cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR)});
    const std::string astronaut = std::string(SKIMAGE_DATA) + "astronaut.png";
    if (fs::exists(astronaut))
        out.push_back({"astronaut.png", cv::imread(astronaut, cv::IMREAD_COLOR)});
    cv::VideoCapture video(std::string(DATA) + "vtest.avi");
    cv::Mat frame;
    for (int i = 0; video.read(frame); ++i)
        if (i % 200 == 0)
            out.push_back({"vtest.avi frame " + std::to_string(i), frame.clone()});
    return out;
}

class RealPictureSegmentation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!modelsPresent())
            GTEST_SKIP() << "no " << CONFIG << " in " << engineFolder()
                         << ": tools/fetch-models.sh and tools/convert-models.sh make it";
    }
};

TEST_F(RealPictureSegmentation, FacesArePersonAndTopCornersBackground) {
    const auto pictures = picturesWithPeople();
    ASSERT_GE(pictures.size(), 3u);
    int checkedFaces = 0;
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        ASSERT_FALSE(p.image.empty());
        PictureSegmenter segmenter(p.image.size());
        ASSERT_TRUE(segmenter.available());
        const cv::Mat mask = segmenter.segment(p.image);
        const cv::Size corner(p.image.cols / 10, p.image.rows / 10);
        const double left = personShare(mask, {{0, 0}, corner});
        const double right = personShare(mask, {{p.image.cols - corner.width, 0}, corner});
        std::cout << p.name << ": top corners " << left << ", " << right << " person";
        EXPECT_LT(left, MAX_CORNER_PERSON);
        EXPECT_LT(right, MAX_CORNER_PERSON);
        for (const cv::Rect& face : faces(p.image)) {
            const double cover = personShare(mask, face);
            std::cout << "; face " << face << " " << cover << " covered";
            EXPECT_GE(cover, MIN_FACE_COVER) << face;
            ++checkedFaces;
        }
        std::cout << "\n";
    }
    EXPECT_GE(checkedFaces, 1) << "the cascade finds no face on any picture";
}

TEST_F(RealPictureSegmentation, APictureWithoutPeopleIsBackground) {
    const cv::Mat building = cv::imread(std::string(DATA) + "building.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(building.empty());
    PictureSegmenter segmenter(building.size());
    ASSERT_TRUE(segmenter.available());
    const double share = personShare(segmenter.segment(building), {{0, 0}, building.size()});
    std::cout << "building.jpg: " << share << " person\n";
    EXPECT_LT(share, MAX_EMPTY_PERSON);
}

TEST_F(RealPictureSegmentation, AStillPictureKeepsItsMask) {
    const cv::Mat messi = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(messi.empty());
    PictureSegmenter segmenter(messi.size());
    ASSERT_TRUE(segmenter.available());
    cv::Mat previous = segmenter.segment(messi) >= 128;
    double worst = 0;
    for (int frame = 1; frame < 30; ++frame) {
        const cv::Mat mask = segmenter.segment(messi) >= 128;
        worst = std::max(worst, cv::countNonZero(mask != previous) / static_cast<double>(mask.total()));
        previous = mask;
    }
    std::cout << "messi5.jpg over 30 frames: at most " << worst << " of the pixels change a frame\n";
    EXPECT_LT(worst, MAX_CHANGE_PER_FRAME);
}

double intersectionOverUnion(const cv::Mat& a, const cv::Mat& b) {
    const int united = cv::countNonZero(a | b);
    return united == 0 ? 1.0 : cv::countNonZero(a & b) / static_cast<double>(united);
}

// The lens's run mode: the network on the system's worker, the mask between its runs
// moved by optical flow. The worker's run ends between every two frames, as on a machine
// that keeps up with the camera: each mask is the frame before's prediction moved by one
// frame's flow. On a person sliding across the frame, every mask (from the first one on)
// agrees with the synchronous mask of the same frame, and on the whole better than the
// synchronous mask of the frame before: only the propagation brings it closer.
TEST_F(RealPictureSegmentation, AMovingPersonsPropagatedMaskFollowsTheFrame) {
    const cv::Mat messi = cv::imread(std::string(DATA) + "messi5.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(messi.empty());
    const cv::Size view(messi.cols - FRAMES * STEP, messi.rows);
    PictureSegmenter still(view);
    PictureSegmenter moving(view, true);
    ASSERT_TRUE(still.available());
    ASSERT_TRUE(moving.available());
    std::vector<cv::Mat> reference;
    double sum = 0, worst = 1, staleSum = 0;
    int compared = 0;
    for (int frame = 0; frame < FRAMES; ++frame) {
        const cv::Mat picture = messi(cv::Rect(cv::Point(frame * STEP, 0), view)).clone();
        reference.push_back(still.segment(picture) >= 128);
        const cv::Mat mask = moving.segment(picture);
        moving.finishPrediction();
        if (!moving.hasMask())
            continue;
        const double agreement = intersectionOverUnion(mask >= 128, reference.back());
        sum += agreement;
        worst = std::min(worst, agreement);
        staleSum += intersectionOverUnion(reference[std::max(0, frame - STALE_FRAMES)], reference.back());
        ++compared;
    }
    ASSERT_EQ(compared, FRAMES - 1) << "a frame after the first had no mask";
    std::cout << "messi5.jpg sliding " << STEP << " px a frame: propagated mask against the frame's own, IoU mean "
              << sum / compared << ", least " << worst << "; the frame before's own mask: mean " << staleSum / compared
              << " (" << compared << " frames)\n";
    EXPECT_GE(worst, MIN_PROPAGATED_IOU);
    EXPECT_GT(sum, staleSum);
}

// Labels reading more channels than the network's one: refused at load,
// naming the output and the shape the labels need.
// A label whose channel the network does not give reads as an all-zero mask; the others work.
TEST_F(RealPictureSegmentation, ALabelPastTheOutputHasAZeroMask) {
    const std::vector<char> network = OE::readFileBytes(engineFolder() + "/selfie.dnn");
    ASSERT_FALSE(network.empty());
    auto folder = std::make_shared<OE::Testing::MemoryFileFactory>();
    folder->Add("config.json", R"({"label_file": "labels.json", "model_file": "selfie.dnn",
        "output_names": ["activation_10"], "crop_point": [0, 0], "input_size_factor": 32,
        "model_input_size_sync_ios": [256], "model_input_size_async_ios": [256]})");
    folder->Add("labels.json", R"({"labels": {"person": 0, "hair": 2}})");
    folder->Add("selfie.dnn", std::string(network.begin(), network.end()));
    System::GlobalParams params;
    params.runSystemAsync = false;
    params.imageWidth = 640;
    params.imageHeight = 480;
    params.inputSizeIndex = 0;
    System system(params);
    system.Init(params, folder, "config.json");
    system.RegisterMaskLabelWithParams({"person", "hair"}, {System::MaskParams{}, System::MaskParams{}});
    ASSERT_TRUE(system.IsSystemAvailable());
    const auto [width, height] = system.GetSystemInputSize();
    const cv::Mat colour(height, width, CV_8UC3, cv::Scalar(90, 120, 200));
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    system.Update(colour, grey);
    const cv::Mat hair = system.GetMask("hair");
    ASSERT_FALSE(hair.empty());
    EXPECT_EQ(cv::countNonZero(hair), 0);
    EXPECT_FALSE(system.GetMask("person").empty());
}

}  // namespace
