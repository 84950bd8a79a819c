// One face detection through the detector base (conversion of a 1280x720
// RGBA frame to the half-size grey detection picture, the platform detector,
// mapping and filtering), paired with the cascade classifier alone on that
// same grey picture (the raw baseline) in the same run.
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstring>
#include <fstream>

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"
#include "bench/support/PairedRatio.h"
#include "platform/coreimage/FaceDetector.h"

namespace {

constexpr const char* PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

using namespace BV::Tracking::Face;

void BM_DetectionThroughTheBase(benchmark::State& state) {
    if (!std::ifstream(PICTURE)) {
        state.SkipWithError("Debian's opencv-doc is not installed");
        return;
    }
    // The picture upscaled twice into the middle of a camera frame.
    const BV::ImageObjC picture(PICTURE, true, false);
    const cv::Mat source(picture.height, picture.width, CV_8UC3, picture.data, picture.bytesPerRow);
    cv::Mat rgb(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::resize(source, rgb(cv::Rect(92, 18, 2 * picture.width, 2 * picture.height)),
               cv::Size(2 * picture.width, 2 * picture.height));
    BV::ImageObjC frame(WIDTH, HEIGHT, BV::ColorSpace::RGBA, false);
    cv::Mat rgba(HEIGHT, WIDTH, CV_8UC4, frame.data, frame.bytesPerRow);
    cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);

    auto detector =
        std::make_shared<FaceFeatureDetectorCIImage>(IFaceFeatureDetector::DetectionQuality::Default, nullptr, nullptr);
    FaceFeatureDetectorDetectionParams params;
    params.scale = 0.5f;
    params.minFaceSize = 0.05f;
    const auto input = FaceFeatureDetectorInput::ofImage(&frame);
    if (detector->detectSync(input, params).faces.empty()) {
        state.SkipWithError("no face found");
        return;
    }

    cv::Mat grey, half;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    cv::resize(grey, half, cv::Size(WIDTH / 2, HEIGHT / 2));
    cv::CascadeClassifier cascade(Platform::CoreImage::cascadePathFor(Platform::CoreImage::Accuracy::Low));
    std::vector<cv::Rect> found;
    BenchSupport::runPaired(
        state,
        [&] { return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(detector->detectSync(input, params)); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                cascade.detectMultiScale(half, found, 1.15, 3, 0, cv::Size(20, 20));
                benchmark::DoNotOptimize(found.data());
            });
        });
}

}  // namespace

BENCHMARK(BM_DetectionThroughTheBase)->UseManualTime();
