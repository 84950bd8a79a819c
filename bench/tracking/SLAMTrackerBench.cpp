// One SLAM-tracker frame on an anchored 1280 x 720 RGBA back-camera frame, against the
// bare surface engine updated with the same frame as ready grey pixels: the ratio is
// what the luminance conversion, the pose conventions and the anchoring rules cost on top.

#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"
#include "Src/Tracking/TrackingData.h"
#include "bench/support/PairedRatio.h"
#include "orv/SurfaceTracker/OrvalisFramework.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>

namespace {

using namespace BV;

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr float FOCAL = 1000.0f;

// A textured floor: smooth random values with corners everywhere.
cv::Mat floorTexture() {
    cv::Mat small(HEIGHT / 16, WIDTH / 16, CV_8UC1);
    cv::randu(small, 20, 235);
    cv::Mat grey;
    cv::resize(small, grey, cv::Size(WIDTH, HEIGHT), 0, 0, cv::INTER_LINEAR);
    return grey;
}

void BM_SLAMTrackerFrame(benchmark::State& state) {
    const cv::Mat grey = floorTexture();
    cv::Mat rgba;
    cv::cvtColor(grey, rgba, cv::COLOR_GRAY2RGBA);
    ImageObjC frame(rgba.data, WIDTH, HEIGHT, static_cast<std::uint64_t>(rgba.step), ColorSpace::RGBA,
                    ImageBase::doNothingDeallocator);

    TrackingParameters parameters;
    parameters.slamParameters.originOffset = {0.0f, 1.0f, 2.0f};
    BV::SLAMTracker tracker(parameters);
    const auto track = [&](TrackingData& data) {
        data.cameraInfo = CameraInfo(CameraType::Back, FOCAL, {WIDTH, HEIGHT}, RectTransform{});
        data.deviceMotionTrackingData.isDataAvailable = true;
        tracker.track(&frame, nullptr, &data, parameters);
    };
    TrackingData data;
    track(data);
    // Anchored at the image centre with the device looking down.
    parameters.slamParameters.restartRequested = true;
    parameters.slamParameters.restartPoint = {0.5f, 0.5f};
    track(data);
    parameters.slamParameters.restartRequested = false;

    orv::OrvalisFramework bare(1, true, false, false);
    const float size[2] = {WIDTH, HEIGHT}, offset[2] = {0, 0}, centre[2] = {WIDTH / 2.0f, HEIGHT / 2.0f};
    bare.resetCamera(orv::CameraBack, size, offset, FOCAL);
    bare.addModel(0, centre);
    bare.reset(centre, 1.0f, true, true, orv::TrackerModeHeight, 0.1f, 0.05f, 5.0f);

    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                track(data);
                benchmark::DoNotOptimize(data.slamTrackingData.modelViewMatrix);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                bare.resetCamera(orv::CameraBack, size, offset, FOCAL);
                bare.updateTrackingEngine(grey.data, WIDTH, grey.total(), 0, 0, 0, 0, 0, 0, true);
                benchmark::DoNotOptimize(bare.getModelViewMatrix(0));
            });
        });
}
BENCHMARK(BM_SLAMTrackerFrame)->UseManualTime();

}  // namespace
