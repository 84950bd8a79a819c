// One face detection through the detector base (conversion of a 1280x720
// RGBA frame to the half-size grey detection picture, the platform detector,
// mapping and filtering), paired with the cascade classifier alone on that
// same grey picture (the raw baseline) in the same run. And the search the face
// tracker makes in a faceless frame, paired with the Haar cascade alone searching every
// size of the same picture: on one OpenCV thread, and with OpenCV's threads free while
// another thread is inside one of OpenCV's parallel loops (as the camera's conversions
// are in the application).
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "Src/Common/Utils.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/NeuralFaceSearch/NeuralFaceSearch.h"
#include "Src/Tracking/FaceTracking/PlatformFaceDetector/FaceFeatureDetectorCIImage.h"
#include "bench/support/PairedRatio.h"
#include "platform/coreimage/FaceDetector.h"
#include "platform/coreimage/FaceSearch.h"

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

// Holds an OpenCV parallel loop open on a thread of its own while it lives.
class ParallelLoopHeld {
public:
    ParallelLoopHeld()
        : thread_([this] {
              cv::parallel_for_(cv::Range(0, 1), [this](const cv::Range&) {
                  holding_ = true;
                  while (!release_)
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
              });
          }) {
        while (!holding_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ParallelLoopHeld() {
        release_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> holding_{false}, release_{false};
    std::thread thread_;
};

// opencv-doc's home.jpg fitted on grey in a 1280x720 frame, brought to the size the face
// tracker searches it at (592x336, a face of 0.06 of the height made 20 pixels) and searched
// with the margin of repeated edges. Argument 0: the processor time of both (all threads of
// the process) on one OpenCV thread; 1: their time with OpenCV's threads free and another
// thread inside an OpenCV parallel loop; 2: as 0 with the neural face search registered (as
// the application's start-up registers it when the models folder holds the network).
void BM_FacelessFrameSearchAgainstTheHaarCascadeAlone(benchmark::State& state) {
    constexpr const char* FACELESS = "/usr/share/doc/opencv-doc/examples/data/home.jpg";
    constexpr int SEARCH_WIDTH = 592, SEARCH_HEIGHT = 336;
    if (!std::ifstream(FACELESS)) {
        state.SkipWithError("Debian's opencv-doc is not installed");
        return;
    }
    const BV::ImageObjC picture(FACELESS, true, false);
    const cv::Mat source(picture.height, picture.width, CV_8UC3, picture.data, picture.bytesPerRow);
    const double fit = std::min(double(WIDTH) / picture.width, double(HEIGHT) / picture.height);
    cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(128, 128, 128)), scaled, small, rgba;
    cv::resize(source, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
    scaled.copyTo(frame(cv::Rect((WIDTH - scaled.cols) / 2, (HEIGHT - scaled.rows) / 2, scaled.cols, scaled.rows)));
    cv::resize(frame, small, cv::Size(SEARCH_WIDTH, SEARCH_HEIGHT), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, rgba, cv::COLOR_RGB2RGBA);

    const bool neural = state.range(0) == 2;
    if (neural) {
        BV::Utils::setCoreResourcePath(QUOR_BENCH_CORE_RESOURCES_DIR);
        if (!BV::Tracking::Face::registerNeuralFaceSearch()) {
            state.SkipWithError("no neural face detector in the models folder");
            return;
        }
    }
    auto detector = Platform::CoreImage::createFaceDetector(Platform::CoreImage::Accuracy::Low);
    Platform::CoreImage::registerFaceSearch(nullptr);
    if (!detector) {
        state.SkipWithError("opencv-data's cascades are not installed");
        return;
    }
    Platform::CoreImage::DetectionOptions options;
    options.minFeatureSize = 20.0 / SEARCH_HEIGHT;
    options.clampedCrop = Platform::CoreImage::Rect{-0.25f * SEARCH_WIDTH, -0.1f * SEARCH_HEIGHT, 1.5f * SEARCH_WIDTH,
                                                    1.2f * SEARCH_HEIGHT};
    const Platform::CoreImage::ImageView view{rgba.data, rgba.cols, rgba.rows, rgba.step[0],
                                              Platform::CoreImage::ImageFormat::RGBA8};
    // The Haar cascade over every size of the same picture with the same margin.
    cv::Mat grey, bordered;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    const int marginX = static_cast<int>(std::lround(0.25 * SEARCH_WIDTH));
    const int marginY = static_cast<int>(std::lround(0.1 * SEARCH_HEIGHT));
    cv::copyMakeBorder(grey, bordered, marginY, marginY, marginX, marginX, cv::BORDER_REPLICATE);
    cv::CascadeClassifier cascade(Platform::CoreImage::cascadePathFor(Platform::CoreImage::Accuracy::Low));
    std::vector<cv::Rect> found;
    std::vector<int> support;

    const int threads = cv::getNumThreads();
    std::unique_ptr<ParallelLoopHeld> held;
    const bool cost = state.range(0) != 1;
    if (cost)
        cv::setNumThreads(1);
    else
        held = std::make_unique<ParallelLoopHeld>();
    const auto timed = [cost](auto&& f) {
        if (!cost)
            return BenchSupport::secondsOf(f);
        const std::clock_t start = std::clock();
        f();
        return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    };
    BenchSupport::runPaired(
        state, [&] { return timed([&] { benchmark::DoNotOptimize(detector->featuresInImage(view, options)); }); },
        [&] {
            return timed([&] {
                cascade.detectMultiScale(bordered, found, support, 1.15, 3, 0, cv::Size(20, 20));
                benchmark::DoNotOptimize(found.data());
            });
        });
    held.reset();
    cv::setNumThreads(threads);
    // The machine's load beside the times: the search shares the processors with it.
    double load[1] = {0.0};
    if (getloadavg(load, 1) == 1)
        state.counters["load_average"] = load[0];
}

}  // namespace

BENCHMARK(BM_DetectionThroughTheBase)->UseManualTime();
BENCHMARK(BM_FacelessFrameSearchAgainstTheHaarCascadeAlone)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
