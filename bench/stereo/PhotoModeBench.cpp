// The photo depth mode on opencv-doc's aloe pair (stacked into one photo with
// an identity calibration) against OpenCV's three-way semi-global matcher
// followed by ximgproc's weighted-least-squares smoother on the same quarter
// pair, run alternately: times, ratio and both error rates. Then the video
// alignment-and-depth mode's pass on 1280 x 960 stacked frames of textured
// planes, with each module's median time, against the same matcher on the
// quarter pair.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/ximgproc/disparity_filter.hpp>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/IndexedRecording.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

namespace {

// Runs two depth modes of the stereo engine from files written to a scratch folder and times their
// passes against OpenCV matchers working on pictures shrunk to a quarter. The photo part starts a
// new engine in each round and scores the last map of both sides against the known disparities.
// The video part keeps one engine through all its rounds and moves one frame on at a time,
// collecting module times on the way. In both, files and calibration must exist before Initialize,
// and results are taken before Release or held in containers of their own.
constexpr int THREADS = 4;
// QUOR_BENCH_SMOKE: one round of each.
const bool SMOKE = std::getenv("QUOR_BENCH_SMOKE") != nullptr;
const cv::Size VIEW(1280, 1108);
// A quarter of VIEW each way, without remainder: 1280 / 4 = 320 and 1108 / 4 = 277. levelZeroTruth
// relies on this factor of four.
const cv::Size LEVEL(320, 277);

// Takes one sample near the middle of each 4 x 4 block instead of averaging, since a mean across
// an object's edge would be a disparity that neither side has. The value is divided by 4 because a
// shift shrinks with the picture: 120 at row 6, column 10 becomes 30 at row 1, column 2. The input
// must be 8-bit, single-channel and at least as large as VIEW.
cv::Mat levelZeroTruth(const cv::Mat& truth) {
    cv::Mat out(LEVEL, CV_32F, cv::Scalar(0));
    for (int i = 0; i < LEVEL.height; ++i)
        for (int j = 0; j < LEVEL.width; ++j)
            out.at<float>(i, j) = truth.at<std::uint8_t>(4 * i + 2, 4 * j + 2) / 4.0f;
    return out;
}

void BM_PhotoModeAloe(benchmark::State& state) {
    ORV_STEREO::ORVMultiThreadingManager::SetNumThreads(THREADS);
    const cv::Mat left = cv::imread(StereoTesting::openCvDocData("aloeL.jpg"));
    const cv::Mat right = cv::imread(StereoTesting::openCvDocData("aloeR.jpg"));
    const cv::Mat truthFull = cv::imread(StereoTesting::openCvDocData("aloeGT.png"), cv::IMREAD_GRAYSCALE);
    // imread reports a missing or unreadable file by returning an empty picture, and cutting VIEW
    // out of an empty picture below would throw.
    if (left.empty() || right.empty() || truthFull.empty()) {
        state.SkipWithError("opencv-doc's aloe pair is missing");
        return;
    }
    const QuorTesting::TempFolder temp;
    cv::Mat stacked, quarterLeft, quarterRight;
    cv::vconcat(left(cv::Rect(cv::Point(), VIEW)), right(cv::Rect(cv::Point(), VIEW)), stacked);
    const std::string photo = temp.file("aloe.png");
    cv::imwrite(photo, stacked);
    StereoTesting::writeSkyModelFolder(temp.path());
    const std::vector<unsigned char> clb = StereoTesting::identityCalibration(VIEW, 3740.0f, 160.0f);
    // Area averaging takes the mean of each 4 x 4 block, so fine texture does not alias in the
    // quarter pair.
    cv::resize(left(cv::Rect(cv::Point(), VIEW)), quarterLeft, LEVEL, 0.0, 0.0, cv::INTER_AREA);
    cv::resize(right(cv::Rect(cv::Point(), VIEW)), quarterRight, LEVEL, 0.0, 0.0, cv::INTER_AREA);
    // Searches 64 disparities from 0, which at quarter size covers shifts of up to 252 full-size
    // pixels. The penalties follow OpenCV's usual form for three channels and a 3 x 3 block: 8 * 3
    // * 9 = 216 for a change of one and 32 * 3 * 9 = 864 for larger ones. The second must exceed
    // the first.
    const cv::Ptr<cv::StereoSGBM> anchor =
        cv::StereoSGBM::create(0, 64, 3, 8 * 3 * 9, 32 * 3 * 9, 1, 0, 5, 27, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
    // False means no confidence map, so the smoother needs just the left disparity and no second
    // matching pass.
    const cv::Ptr<cv::ximgproc::DisparityWLSFilter> smoother = cv::ximgproc::createDisparityWLSFilterGeneric(false);

    cv::Mat ours, anchorDisparity, smoothed;
    bool failed = false;
    BenchSupport::runPaired(
        state,
        [&] {
            ORV_STEREO::ORVStereo stereo;
            stereo.Initialize(false, ORV_STEREO::PhotoDepth, photo, "video", false, "", false, false, "",
                              temp.path() + "/", "", "", clb.data(), static_cast<std::int32_t>(clb.size()), nullptr, 0,
                              -1, ORV_STEREO::SkyDnnEnet);
            ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
            // The flag is sticky: one failed round is enough to have the whole benchmark reported
            // as an error after the loop.
            const double seconds = BenchSupport::secondsOf([&] { failed |= !stereo.ProcessFrame(-1); });
            // Cloned before Release because ours is read after the rounds, when this round's
            // engine is gone.
            ours = stereo.data()->m_leftDisparity[0].clone();
            stereo.Release();
            return seconds;
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                anchor->compute(quarterLeft, quarterRight, anchorDisparity);
                smoother->filter(anchorDisparity, quarterLeft, smoothed);
            });
        });
    // The size test also catches an empty map.
    if (failed || ours.size() != LEVEL) {
        state.SkipWithError("the photo chain gave no level-0 map");
        return;
    }
    const cv::Mat truth = levelZeroTruth(truthFull(cv::Rect(cv::Point(), VIEW)));
    const ORV_STEREO::DisparityScores mine = ORV_STEREO::scoreLeftDisparity(ours, truth, cv::Mat());
    // OpenCV's matcher gives 16-bit fixed-point disparities in which 16 stands for one pixel, so
    // this side needs a different scoring call from the float map above.
    const ORV_STEREO::DisparityScores theirs = ORV_STEREO::scoreFixedPointDisparity(smoothed, truth, cv::Mat());
    state.counters["bad1_mode"] = mine.bad1;
    state.counters["bad1_anchor"] = theirs.bad1;
    state.counters["bad2_mode"] = mine.bad2;
    state.counters["bad2_anchor"] = theirs.bad2;
    state.counters["mean_error_mode"] = mine.meanError;
    state.counters["mean_error_anchor"] = theirs.meanError;
}
BENCHMARK(BM_PhotoModeAloe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(SMOKE ? 1 : 3);

void BM_VideoModePass(benchmark::State& state) {
    ORV_STEREO::ORVMultiThreadingManager::SetNumThreads(THREADS);
    constexpr int FRAMES = 40;
    const cv::Size view(1280, 480);
    const QuorTesting::TempFolder temp;
    const StereoTesting::SyntheticPair pair =
        StereoTesting::renderStereoPair(view, StereoTesting::planesScene(view, 2.0f));
    cv::Mat stacked;
    cv::vconcat(pair.left, pair.right, stacked);
    const std::string video = temp.file("planes.avi");
    {
        // FFV1 is lossless, so compression does not alter the texture to be matched. The inner
        // scope closes the writer, and with it finishes the file, before the engine opens it.
        cv::VideoWriter writer(video, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 30.0, stacked.size(), true);
        if (!writer.isOpened()) {
            state.SkipWithError("no FFV1 writer");
            return;
        }
        for (int i = 0; i < FRAMES; ++i)
            writer.write(stacked);
    }
    StereoTesting::writeSkyModelFolder(temp.path());
    const std::vector<unsigned char> clb = StereoTesting::identityCalibration(view, 1200.0f, 60.0f);
    ORV_STEREO::ORVStereo stereo;
    if (!stereo.Initialize(false, ORV_STEREO::VideoAlignmentAndDepth, video, "video", false, "", false, false, "",
                           temp.path() + "/", "", "", clb.data(), static_cast<std::int32_t>(clb.size()), nullptr, 0, -1,
                           ORV_STEREO::SkyDnnEnet)) {
        state.SkipWithError("mode 5200 cannot start");
        return;
    }
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    // Collected in engine order, so that index i here and index i in the module times refer to the
    // same module.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < stereo.engine()->moduleCount(); ++i)
        names.push_back(stereo.engine()->module(i)->m_name);
    stereo.ProcessFrame(-1);  // the calibration and the first alignment
    cv::Mat quarterLeft, quarterRight, anchorDisparity;
    cv::resize(pair.left, quarterLeft, cv::Size(320, 120), 0.0, 0.0, cv::INTER_AREA);
    cv::resize(pair.right, quarterRight, cv::Size(320, 120), 0.0, 0.0, cv::INTER_AREA);
    const cv::Ptr<cv::StereoSGBM> anchor =
        cv::StereoSGBM::create(0, 64, 3, 8 * 3 * 9, 32 * 3 * 9, 1, 0, 5, 27, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
    std::map<std::string, std::vector<double>> moduleTimes;
    // Starts at 1 for the untimed pass above. The video has 40 frames, which leaves 39 for the
    // timed rounds.
    int passes = 1;
    BenchSupport::runPaired(
        state,
        [&] {
            bool ran = false;
            // The count is tested first, so ProcessFrame is not called beyond the last frame. A
            // round that did not run adds no module times.
            const double seconds = BenchSupport::secondsOf([&] { ran = passes < FRAMES && stereo.ProcessFrame(-1); });
            if (ran) {
                ++passes;
                const std::vector<std::int32_t> times = stereo.engine()->moduleTimesMs();
                for (std::size_t i = 0; i < names.size() && i < times.size(); ++i)
                    moduleTimes[names[i]].push_back(times[i]);
            }
            return seconds;
        },
        [&] { return BenchSupport::secondsOf([&] { anchor->compute(quarterLeft, quarterRight, anchorDisparity); }); });
    stereo.Release();
    // The times were copied out during the rounds, so they can still be read after Release. A
    // median keeps one slow frame from shifting a module's figure.
    for (const auto& [name, times] : moduleTimes)
        state.counters[name + "_ms"] = BenchSupport::median(times);
}
BENCHMARK(BM_VideoModePass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(SMOKE ? 1 : 10);

}  // namespace
