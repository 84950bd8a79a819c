// The two-stage code search on a 560 x 315 frame holding one rendered 18x18
// code, and the fuzzy search on one holding the avatar code in colour, each
// interleaved with OpenCV's QR detector and decoder on the same frame holding
// a QR code of the same size; and the two-stage search missing on a frame
// of clutter against the QR detector on the same frame.

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstdint>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "quorscan/Quorcode18x18.h"
#include "quorscan/QuorcodeAvatoon.h"
#include "quorscan/detect/FuzzyQuorcodeDetector.h"
#include "quorscan/detect/TwoStageQuorcodeDetector.h"
#include "quorscan/generator/QuorcodeSVGGenerator.h"
#include "quorscan/generator/raster/SvgRaster.h"

namespace {

// Side in pixels asked for in both kinds of code. Centred on the 560 x 315 frame, a 250-pixel
// square starts at x = 155 and, by integer division, y = 32.
constexpr int CODE_SIZE = 250;
const cv::Size FRAME_SIZE(560, 315);

// Expects a one-channel 8-bit picture no larger than the frame. A larger one gives a rectangle
// outside the frame and OpenCV throws; another type would make copyTo allocate a new destination
// and leave the frame plain grey.
cv::Mat onFrame(const cv::Mat& code) {
    cv::Mat frame(FRAME_SIZE, CV_8UC1, cv::Scalar(128));
    code.copyTo(
        frame(cv::Rect((FRAME_SIZE.width - code.cols) / 2, (FRAME_SIZE.height - code.rows) / 2, code.cols, code.rows)));
    return frame;
}

cv::Mat ourCodeFrame() {
    std::vector<unsigned char> bytes(16);
    for (int i = 0; i < 16; ++i) {
        // A fixed payload that wraps at 256: i = 1 gives 42, and i = 7 gives 264, stored as 8.
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 37 + 5);
    }
    quorscan::generator::QuorcodeSVGGenerator generator(CODE_SIZE, quorscan::generator::CodeTypes::CODE_18X18);
    const quorscan::raster::RgbaImage image = quorscan::raster::rasteriseSvg(generator.generate(1, bytes), 0xFF808080U);
    cv::Mat grey(image.height, image.width, CV_8UC1);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            // The usual luma weights, with the fourth byte ignored. The cast truncates: a pixel of
            // 255, 0, 0 gives 76.245 and is stored as 76.
            grey.at<uchar>(y, x) = static_cast<uchar>(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    return onFrame(grey);
}

cv::Mat qrFrame() {
    cv::Ptr<cv::QRCodeEncoder> encoder = cv::QRCodeEncoder::create();
    cv::Mat qr;
    // Sixteen characters, to match the sixteen payload bytes of the other code.
    encoder->encode("0123456789abcdef", qr);
    cv::Mat big;
    // Nearest-neighbour scaling copies existing pixel values, so module edges stay sharp; an
    // interpolating mode would blur them into greys.
    cv::resize(qr, big, cv::Size(CODE_SIZE, CODE_SIZE), 0, 0, cv::INTER_NEAREST);
    return onFrame(big);
}

// Frames, colour copy and both detectors are prepared once, outside the timing, so a round holds
// only the search and its small result objects. The detector is seeded once, not per round.
void BM_TwoStageSearchAgainstQrDetect(benchmark::State& state) {
    const cv::Mat ours = ourCodeFrame();
    cv::Mat oursColour;
    cv::cvtColor(ours, oursColour, cv::COLOR_GRAY2RGB);
    const cv::Mat qr = qrFrame();
    quorscan::Quorcode18x18 code;
    quorscan::TwoStageQuorcodeDetector detector;
    detector.setSeed(1);
    cv::QRCodeDetector qrDetector;
    // Counts hits of both sides together: a round where each side finds its code adds 2.
    int found = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // New result objects for each search, so a hit from an earlier round cannot be
                // counted again.
                quorscan::ScannedData result;
                quorscan::ScannerViewData view;
                detector.searchFrame(ours, result, view, &code, oursColour, false);
                found += result.found ? 1 : 0;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::vector<cv::Point> corners;
                // detectAndDecode returns an empty string unless a code was both located and
                // decoded, so a mere location does not count.
                found += qrDetector.detectAndDecode(qr, corners).empty() ? 0 : 1;
            });
        });
    state.counters["found"] = found;
}
BENCHMARK(BM_TwoStageSearchAgainstQrDetect)->UseManualTime()->Unit(benchmark::kMillisecond);

// A frame holding no code: seeded clutter of grey shapes. A miss is the
// two-stage detector's dearest path (the candidate stage runs again at twice
// the size, for small codes); the QR detector looks at the same frame.
cv::Mat clutterFrame() {
    cv::Mat frame(FRAME_SIZE, CV_8UC1, cv::Scalar(128));
    // The fixed seed makes each call draw the same clutter, which keeps runs comparable.
    cv::RNG rng(7);
    for (int i = 0; i < 120; ++i) {
        const cv::Point centre(rng.uniform(0, FRAME_SIZE.width), rng.uniform(0, FRAME_SIZE.height));
        // The upper bound of uniform is exclusive: sizes run from 4 to 39 and shades from 0 to
        // 255.
        const int size = rng.uniform(4, 40);
        const cv::Scalar shade(rng.uniform(0, 256));
        // Parity picks the shape and divisibility by 3 picks filling: i = 0 is a filled circle, 1
        // an outlined rectangle, 2 an outlined circle, 3 a filled rectangle. Of 120 shapes, 40 are
        // filled. Parts beyond the frame are clipped by OpenCV.
        if (i % 2 == 0) {
            cv::circle(frame, centre, size, shade, i % 3 == 0 ? cv::FILLED : 2);
        } else {
            cv::rectangle(frame, cv::Rect(centre.x, centre.y, size, size * 2), shade, i % 3 == 0 ? cv::FILLED : 2);
        }
    }
    return frame;
}

void BM_TwoStageMissAgainstQrDetect(benchmark::State& state) {
    const cv::Mat frame = clutterFrame();
    cv::Mat colour;
    cv::cvtColor(frame, colour, cv::COLOR_GRAY2RGB);
    quorscan::Quorcode18x18 code;
    quorscan::TwoStageQuorcodeDetector detector;
    detector.setSeed(1);
    cv::QRCodeDetector qrDetector;
    // Shared by both sides. A value above 0 means that a search reported a code in the clutter, so
    // the timing no longer describes misses alone.
    int found = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                quorscan::ScannedData result;
                quorscan::ScannerViewData view;
                detector.searchFrame(frame, result, view, &code, colour, false);
                found += result.found ? 1 : 0;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::vector<cv::Point> corners;
                found += qrDetector.detectAndDecode(frame, corners).empty() ? 0 : 1;
            });
        });
    state.counters["found"] = found;
}
BENCHMARK(BM_TwoStageMissAgainstQrDetect)->UseManualTime()->Unit(benchmark::kMillisecond);

// The avatar picture in RGB centred on a grey RGB frame.
cv::Mat avatarFrame() {
    std::vector<unsigned char> bytes(16);
    for (int i = 0; i < 16; ++i) {
        // Wraps at 256 like the other payload: i = 5 gives 276, stored as 20.
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 53 + 11);
    }
    quorscan::generator::QuorcodeSVGGenerator generator(CODE_SIZE, quorscan::generator::CodeTypes::CODE_AVATAR);
    const quorscan::raster::RgbaImage image =
        quorscan::raster::rasteriseSvg(generator.generateAvatoonStyle(1, bytes), 0xFF808080U);
    cv::Mat frame(FRAME_SIZE, CV_8UC3, cv::Scalar::all(128));
    // The picture must fit in the frame: negative offsets would write outside it, and cv::Mat::at
    // checks its indices only in debug builds.
    const int ox = (FRAME_SIZE.width - image.width) / 2, oy = (FRAME_SIZE.height - image.height) / 2;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.at(x, y);
            // Channels are stored in R, G, B order, not OpenCV's customary B, G, R, so code that
            // reads this frame must expect RGB.
            frame.at<cv::Vec3b>(y + oy, x + ox) = cv::Vec3b(p[0], p[1], p[2]);
        }
    }
    return frame;
}

void BM_FuzzySearchAgainstQrDetect(benchmark::State& state) {
    const cv::Mat ours = avatarFrame();
    const cv::Mat qr = qrFrame();
    quorscan::QuorcodeAvatoon code;
    cv::QRCodeDetector qrDetector;
    // Kept apart, unlike the single count in the other two benchmarks, so a miss can be traced to
    // its side.
    int found = 0, foundQr = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // Built inside the timed part, so each round pays for the detector's construction
                // and its parameters as well as the search.
                quorscan::FuzzyQuorcodeDetector detector(code.getFuzzyDetectorParameters());
                quorscan::ScannedData result;
                // The hit is taken from the return value here, not from result.found.
                found += detector.searchFrame(ours, result, &code, false, false) ? 1 : 0;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::vector<cv::Point> corners;
                foundQr += qrDetector.detectAndDecode(qr, corners).empty() ? 0 : 1;
            });
        });
    state.counters["found"] = found;
    state.counters["found_qr"] = foundQr;
}
BENCHMARK(BM_FuzzySearchAgainstQrDetect)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
