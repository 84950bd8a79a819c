// One tracked frame of the surface tracker on a 640×360 floor render, against
// OpenCV's pyramidal Lucas-Kanade on the same features followed by a RANSAC
// homography.

#include "bench/support/PairedRatio.h"
#include "orv/SurfaceTracker/FrameDriver.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <random>
#include <vector>

namespace {

using namespace orv;

// Times the tracker on two slightly shifted views of one random texture, and OpenCV's flow and
// homography on the same two images. Two untimed frames bring the tracker into its running state
// first, and the valid features it then holds are copied out as the baseline's points. The
// tracker's context carries over from round to round, while the baseline starts from the same
// inputs each time.
cv::Mat floorTexture(int width, int height) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(20, 235);
    cv::Mat lattice(height / 10 + 2, width / 10 + 2, CV_8UC1);
    for (int y = 0; y < lattice.rows; ++y)
        for (int x = 0; x < lattice.cols; ++x)
            lattice.at<uint8_t>(y, x) = static_cast<uint8_t>(value(random));
    cv::Mat texture;
    // The lattice holds one value per 10 pixels: for 680 x 400 it is 70 x 42, stretched to 700 x
    // 420. That leaves room for the crops at an offset below.
    cv::resize(lattice, texture, cv::Size(width + 20, height + 20), 0, 0, cv::INTER_LINEAR);
    return texture;
}

void BM_TrackFrame(benchmark::State& state) {
    constexpr int W = 640, H = 360;
    const cv::Mat texture = floorTexture(W + 40, H + 40);
    const cv::Mat a = texture(cv::Rect(10, 10, W, H)).clone();
    // Starts 2 pixels further right and 1 further down than the first crop, so the floor appears
    // to move by (-2, -1). The clone packs the rows: TrackFrame gets a bare pointer and a width,
    // and a crop would still have the texture's 700-byte rows.
    const cv::Mat b = texture(cv::Rect(12, 11, W, H)).clone();
    auto ctx = CreateOrvalisContext();
    ctx->reinitPending = true;
    ctx->capturePending = 1;
    sRtdpInPrms1 in{};
    in.width = W;
    in.height = H;
    in.focalLen = 500;
    in.cameraHeight = 150;
    in.targets[0] = sTargetInPrms1{1, 320, 200, 320, 200};
    TrackFrame(*ctx, a.data, &in);
    in.initWord = 1;
    TrackFrame(*ctx, b.data, &in);

    std::vector<cv::Point2f> from;
    for (const sPos& f : ctx->workBundle->features)
        if (f.valid)
            from.emplace_back(f.x, f.y);
    bool odd = false;

    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // Flipped before use, so the first timed frame is `a`, after the warm-up ended on
                // `b`. No frame is then given twice in a row.
                odd = !odd;
                TrackFrame(*ctx, odd ? a.data : b.data, &in);
                benchmark::DoNotOptimize(ctx->lastTelemetry);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::vector<cv::Point2f> to;
                std::vector<uint8_t> status;
                std::vector<float> error;
                cv::calcOpticalFlowPyrLK(a, b, from, to, status, error);
                cv::Mat Hm = cv::findHomography(from, to, cv::RANSAC, 3.0);
                benchmark::DoNotOptimize(Hm.data);
            });
        });
}
BENCHMARK(BM_TrackFrame)->UseManualTime();

}  // namespace
