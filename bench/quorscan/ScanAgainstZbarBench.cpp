// One frame's scan at 560 x 315, 1280 x 720 and 1920 x 1080, hit and miss,
// interleaved with zbar's QR scan of the same frame. Hit frames show a
// face-on 18x18 code (or, for zbar, a QR code of the same payload) of 0.4 of
// the frame's height on opencv-doc's building.jpg; miss frames are the
// photograph alone. The code is found as the engine looks for it: the
// two-stage search on the grey frame and its colour. Both sides' timings hold the
// frame's conversion to grey and the scan; both scanners are made before the timing.

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "quorscan/detect/tests/RealPictureSet.h"
#include "bench/support/PairedRatio.h"

namespace {

namespace T = quorscan::testing;

struct Frames {
    std::vector<std::uint8_t> bytes;
    cv::Mat ours;  // RGB
    cv::Mat qr;    // RGB
};

Frames framesOf(cv::Size size, bool hit) {
    const cv::Mat backdrop = T::photograph("building.jpg", size);
    Frames f;
    if (!hit) {
        f.ours = backdrop;
        f.qr = backdrop;
        f.bytes.assign(16, 0);
        return f;
    }
    const T::Family& family = T::families().front();  // 18x18
    f.bytes.resize(family.bytes);
    for (size_t i = 0; i < f.bytes.size(); ++i) {
        f.bytes[i] = static_cast<std::uint8_t>(i * 37 + 5);
    }
    T::CodeView view;
    view.scale = 0.4 * size.height / 512.0;
    const T::Warp none{"face-on", 0, 0, 0, 0};
    f.ours = T::composeView(T::drawCode(family, 512, f.bytes), backdrop, view, none, 1, size.height * 1.6);
    f.qr = T::composeView(T::drawQr(f.bytes, 512), backdrop, view, none, 1, size.height * 1.6);
    return f;
}

void BM_ScanAgainstZbar(benchmark::State& state) {
    const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const Frames frames = framesOf(size, state.range(2) != 0);
    quorscan::Quorcode18x18 code;
    quorscan::TwoStageQuorcodeDetector detector;
    detector.setSeed(1);
    // zbar's scanner is made once, as ours is; each side's timing converts the frame to
    // grey and scans it.
    T::QrScanner qr;
    int found = 0, foundQr = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                cv::Mat grey;
                cv::cvtColor(frames.ours, grey, cv::COLOR_RGB2GRAY);
                quorscan::ScannedData result;
                quorscan::ScannerViewData view;
                detector.searchFrame(grey, result, view, &code, frames.ours, false);
                found += result.found ? 1 : 0;
            });
        },
        [&] {
            return BenchSupport::secondsOf(
                [&] { foundQr += qr.read(frames.qr, frames.bytes) == T::Read::RIGHT ? 1 : 0; });
        });
    state.counters["found"] = found;
    state.counters["found_zbar"] = foundQr;
    state.SetLabel("ours: grey + two-stage search; zbar: grey + QR scan; scanners made outside the timing");
}
BENCHMARK(BM_ScanAgainstZbar)
    ->ArgNames({"width", "height", "hit"})
    ->Args({560, 315, 1})
    ->Args({560, 315, 0})
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
