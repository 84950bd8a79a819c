// The person segmentation as the camera feeds it (an RGBA frame through the
// segmentation tracker, the models folder's converted selfie network) against
// the original graph model run by TensorFlow.js on the same picture in the
// colours it was trained on: the masks agree on pictures of people and on one
// without. A network fed red and blue swapped moves people's masks by about a
// tenth and gives another mask entirely on orange.jpg. Also the camera's 1280x720
// frame, which the network runs at a wide shape of its own. Skipped without the
// models folder's networks or TensorFlow.js.

#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Segmentation/SegmentationTracker.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/ZavaVid/ModelConversion/tests/TensorFlowJsRun.h"
#include "testing/base/TempFolder.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <iostream>

namespace BV::Tracking::Segmentation {
namespace {

namespace fs = std::filesystem;

constexpr int SIDE = 512;  // the square frame: the network runs at its own 256x256
constexpr int NETWORK = 256;
constexpr double MIN_IOU = 0.97;
// The wide frame against the original on its middle square: two input shapes, whose masks part
// along the outlines (0.84 at the least, under both OpenBLAS kernels).
constexpr double MIN_WIDE_IOU = 0.80;
constexpr const char* DATA = "/usr/share/doc/opencv-doc/examples/data/";

std::string models() { return BV::Utils::getModelsPath(); }
std::string config() { return models() + "engine/selfie-segmentation.json"; }
std::string graphModel() { return models() + "human-models-3.0.4/models/selfie.json"; }

// The picture squeezed into the square frame.
cv::Mat square(const std::string& path) {
    cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR), out;
    if (!picture.empty())
        cv::resize(picture, out, {SIDE, SIDE}, 0, 0, cv::INTER_AREA);
    return out;
}

// The tracker's person mask of the frame, at `size` (the square network's by default).
cv::Mat trackedMask(const cv::Mat& bgr, cv::Size size = {NETWORK, NETWORK}) {
    TrackerParams::SystemParameters system;
    system.configPath = config();
    system.globalParams.runSystemAsync = false;
    system.globalParams.opticalFlowEnabled = false;
    system.globalParams.opticalFlowSkippingEnabled = false;
    system.maskParameters["person"] = MaskParameters{};
    TrackingParameters parameters;
    parameters.segmentationParameters->systemParameters =
        std::make_shared<TrackerParams::Systems>(TrackerParams::Systems{{"selfie", system}});
    parameters.segmentationParameters->trackerOptions.loadingMode = 0;
    auto tracker = Factory().createTracker(TrackingRequirement::SEGMENTATION, parameters);
    EXPECT_NE(tracker, nullptr);
    if (!tracker)
        return {};
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    ImageObjC frame(rgba.cols, rgba.rows, BV::ColorSpace::RGBA, true);
    for (int y = 0; y < rgba.rows; ++y)
        std::memcpy(frame.data + y * frame.bytesPerRow, rgba.ptr(y), static_cast<std::size_t>(rgba.cols) * 4);
    TrackingData data;
    tracker->track(&frame, nullptr, &data, parameters);
    const auto& segmentation = *data.segmentationTrackerData;
    EXPECT_TRUE(segmentation.systemAvailability.at("selfie"));
    const auto& person = segmentation.segmentedMasks.at("selfie").at("person");
    if (!person.image)
        return {};
    const cv::Mat view(person.image->height, person.image->width, CV_8UC1, person.image->data,
                       person.image->bytesPerRow);
    cv::Mat mask;
    cv::resize(view, mask, size, 0, 0, cv::INTER_AREA);
    return mask;
}

// TensorFlow.js's person probability of the frame in RGB, 0..255.
cv::Mat originalMask(const cv::Mat& bgr, const std::string& work) {
    cv::Mat sized, rgb, values;
    cv::resize(bgr, sized, {NETWORK, NETWORK}, 0, 0, cv::INTER_AREA);
    cv::cvtColor(sized, rgb, cv::COLOR_BGR2RGB);
    rgb.convertTo(values, CV_32FC3, 1.0 / 255);
    const std::vector<float> x(values.ptr<float>(), values.ptr<float>() + values.total() * 3);
    const auto out =
        QuorTesting::runTensorFlowJs({QUOR_NODE, QUOR_GRAPH_MODEL_SCRIPT, models() + "node", graphModel(), work, true},
                                     x, NETWORK, NETWORK, 3, {"activation_10"});
    if (out.size() != 1 || out[0].size() != static_cast<std::size_t>(NETWORK * NETWORK))
        return {};
    cv::Mat probability(NETWORK, NETWORK, CV_32F, const_cast<float*>(out[0].data())), mask;
    probability.convertTo(mask, CV_8U, 255);
    return mask;
}

double iou(const cv::Mat& a, const cv::Mat& b) {
    const cv::Mat x = a >= 128, y = b >= 128;
    const int joined = cv::countNonZero(x | y);
    return joined == 0 ? 1.0 : cv::countNonZero(x & y) / static_cast<double>(joined);
}

TEST(SelfieSegmentationAgreement, TheCameraPathsMaskIsTheOriginalModelsOnTheSamePicture) {
    if (!fs::exists(config()) || !fs::exists(graphModel()))
        GTEST_SKIP() << "no selfie network in " << models() << ": tools/fetch-models.sh and tools/convert-models.sh";
    if (!fs::exists(models() + "node/node_modules/@tensorflow/tfjs-converter"))
        GTEST_SKIP() << "no TensorFlow.js in " << models() << "node: tools/fetch-models.sh installs it";
    QuorTesting::TempFolder work;
    const std::string skimage = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    std::vector<std::string> pictures = {std::string(DATA) + "messi5.jpg", std::string(DATA) + "orange.jpg",
                                         "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg"};
    if (fs::exists(skimage))
        pictures.push_back(skimage);
    for (const std::string& path : pictures) {
        SCOPED_TRACE(path);
        const cv::Mat frame = square(path);
        ASSERT_FALSE(frame.empty());
        const cv::Mat ours = trackedMask(frame), theirs = originalMask(frame, work.path());
        ASSERT_FALSE(ours.empty());
        ASSERT_FALSE(theirs.empty());
        const double agreement = iou(ours, theirs);
        std::cout << fs::path(path).filename().string() << ": IoU " << agreement << " (person "
                  << cv::countNonZero(theirs >= 128) / double(NETWORK * NETWORK) << " of the picture)\n";
        EXPECT_GE(agreement, MIN_IOU);
    }
}

// The camera's own frame shape: on a 1280x720 frame the network runs at 480x256 (its size
// rule keeps the aspect), a shape the original graph cannot run (it takes 256x256 only). The
// reference is the original model on the frame's middle square (720x720, at the same 256 rows),
// compared over that square but for a band at its sides, where the original sees less of the
// picture around: pictures of people (one, two, three) fitted on grey. The network weighs the
// whole picture it sees (the grey beside the square moves the outlines: IoU 0.84 on messi5's
// small players, 0.89 on julia_facedetect_sample.jpg, 0.97 to 0.99 on the others), and the
// original's person on orange.jpg's middle (0.73 of it) is none on the wide frame, so the
// picture without people is left to the square test.
TEST(SelfieSegmentationAgreement, TheWideCameraFramesMaskIsTheOriginalModelsOnItsMiddleSquare) {
    if (!fs::exists(config()) || !fs::exists(graphModel()))
        GTEST_SKIP() << "no selfie network in " << models() << ": tools/fetch-models.sh and tools/convert-models.sh";
    if (!fs::exists(models() + "node/node_modules/@tensorflow/tfjs-converter"))
        GTEST_SKIP() << "no TensorFlow.js in " << models() << "node: tools/fetch-models.sh installs it";
    constexpr int WIDTH = 1280, HEIGHT = 720;
    // The wide network's width, and the band of columns left out at the square's sides.
    constexpr int WIDE = NETWORK * WIDTH / HEIGHT, BAND = NETWORK / 16;
    const cv::Scalar GREY(128, 128, 128);
    QuorTesting::TempFolder work;
    const std::string html = "/usr/share/doc/opencv-doc/opencv4/html/";
    const std::string dlib = "/usr/share/doc/libdlib19.1/examples/faces/";
    const std::vector<std::string> pictures = {std::string(DATA) + "messi5.jpg",
                                               html + "face_swapped.jpg",
                                               html + "julia_facedetect_sample.jpg",
                                               "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
                                               dlib + "2008_002506.jpg",
                                               dlib + "2009_004587.jpg"};
    int compared = 0;
    for (const std::string& path : pictures) {
        if (!fs::exists(path)) {
            std::cout << "skipped: " << path << " is not installed\n";
            continue;
        }
        SCOPED_TRACE(path);
        const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        const double fit = std::min(double(WIDTH) / picture.cols, double(HEIGHT) / picture.rows);
        cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, GREY), scaled;
        cv::resize(picture, scaled, {}, fit, fit, fit < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        scaled.copyTo(frame(cv::Rect((WIDTH - scaled.cols) / 2, (HEIGHT - scaled.rows) / 2, scaled.cols, scaled.rows)));
        const cv::Mat middle = frame(cv::Rect((WIDTH - HEIGHT) / 2, 0, HEIGHT, HEIGHT)).clone();
        const cv::Mat square = originalMask(middle, work.path());
        ASSERT_FALSE(square.empty());
        const cv::Mat wide = trackedMask(frame, {WIDE, NETWORK});
        ASSERT_FALSE(wide.empty());
        const cv::Rect region(BAND, 0, NETWORK - 2 * BAND, NETWORK);
        const cv::Mat theirs = square(region);
        const cv::Mat ours = wide(region + cv::Point((WIDE - NETWORK) / 2, 0));
        const double agreement = iou(ours, theirs);
        std::cout << fs::path(path).filename().string() << " at 1280x720: IoU " << agreement << " (person "
                  << cv::countNonZero(theirs >= 128) / double(theirs.total()) << " of the middle)\n";
        EXPECT_GE(agreement, MIN_WIDE_IOU);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace BV::Tracking::Segmentation
