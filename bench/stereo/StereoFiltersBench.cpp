// The stereo filters and the buffer pool, each against the raw OpenCV call
// that does the nearest job, run alternately in one benchmark.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ImgResizing4.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVLogSobel.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace {

// Times the quarter-size reduction, the gradient coding and the buffer pool against basic OpenCV
// calls. Inputs are random and made once per call, outside the timed lambdas, and matrices that
// receive results are kept between rounds so their memory can be reused. The pool benchmark needs
// its pool primed before the first round.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 960;
constexpr int POOL_BLOCK_BYTES = 1'200'000;
constexpr int GRABS_PER_ROUND = 1000;

// One call yields both a 1280x240 and a 320x240 image, so the baseline needs two area resizes,
// each starting from the full source.
void BM_ImgResizing4(benchmark::State& state) {
    cv::Mat source(HEIGHT, WIDTH, CV_8UC3);
    cv::randu(source, 0, 256);
    cv::Mat tall, small, areaTall, areaSmall;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { ORV_STEREO::ImgResizing4(source, tall, small); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                cv::resize(source, areaTall, cv::Size(WIDTH, HEIGHT / 4), 0, 0, cv::INTER_AREA);
                cv::resize(source, areaSmall, cv::Size(WIDTH / 4, HEIGHT / 4), 0, 0, cv::INTER_AREA);
            });
        });
}
BENCHMARK(BM_ImgResizing4)->UseManualTime();

void BM_LogSobel(benchmark::State& state) {
    cv::Mat gradients(HEIGHT, WIDTH, CV_16SC3);
    cv::randu(gradients, -1020, 1021);
    cv::Mat codes(gradients.size(), CV_8UC3);
    cv::Mat bytes(HEIGHT, WIDTH, CV_8UC3);
    cv::randu(bytes, 0, 256);
    // cv::LUT wants exactly 256 entries for 8-bit input, and a table with one channel serves all
    // three channels of the image. The baseline thus costs one byte lookup per channel value; its
    // output is not meant to match the codes.
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; ++i)
        table.at<uchar>(i) = static_cast<uchar>(255 - i);
    cv::Mat mapped;
    ORV_STEREO::ORVLogSobel logSobel;
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { logSobel.Compute(gradients, codes, 127, 2); }); },
        [&] { return BenchSupport::secondsOf([&] { cv::LUT(bytes, table, mapped); }); });
}
BENCHMARK(BM_LogSobel)->UseManualTime();

void BM_PoolGrab(benchmark::State& state) {
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logINFO;  // no per-grab log lines
    ORV_STEREO::ORVBufferPool pool;
    // Leaves one free block of the right size in the pool, so the timed grabs measure reuse and
    // not the first allocation.
    pool.ReleaseBuffer(pool.GrabBuffer(POOL_BLOCK_BYTES));
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < GRABS_PER_ROUND; ++i) {
                    const ORV_STEREO::ORVBuffer buffer = pool.GrabBuffer(POOL_BLOCK_BYTES);
                    benchmark::DoNotOptimize(buffer.data);
                    // Must come before the next grab, or the pool would have no free block to hand
                    // out and would need another.
                    pool.ReleaseBuffer(buffer);
                }
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < GRABS_PER_ROUND; ++i) {
                    void* block = cv::fastMalloc(POOL_BLOCK_BYTES);
                    // Makes the pointer count as used, so the compiler cannot drop the allocation
                    // together with its release.
                    benchmark::DoNotOptimize(block);
                    cv::fastFree(block);
                }
            });
        },
        GRABS_PER_ROUND);
}
BENCHMARK(BM_PoolGrab)->UseManualTime();

}  // namespace
