/*
 * Renders a pair of textured planes, records it as a stacked video, and runs that video through
 * ORVStereo in its alignment-and-depth mode. The rendered disparity serves as ground truth: it is
 * reduced to the matching level once, before the loop, and the depth of each processed frame is
 * compared with it. The recording and the model folder have to exist before Initialize, which
 * receives their paths.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVModule.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

namespace ORV_STEREO {
namespace {

const cv::Size VIEW(640, 480);
constexpr float FOCAL = 600.0f;
constexpr float BASELINE = 60.0f;
// Frames of the recording (each a full pass of the chain).
constexpr int FRAMES = 20;

// The planes scene stacked (left on top) as a lossless recording.
bool writeStackedRecording(const std::string& path, const StereoTesting::SyntheticPair& pair) {
    cv::Mat stacked;
    // Stacking needs equal widths and types; two 640 x 480 views give a 640 x 960 frame.
    cv::vconcat(pair.left, pair.right, stacked);
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 30.0, stacked.size(), true);
    // The writer does not open where the FFV1 codec is unavailable; the false return then stops
    // the test at its first assertion.
    if (!writer.isOpened())
        return false;
    for (int i = 0; i < FRAMES; ++i)
        writer.write(stacked);
    return true;
}

// Mode 5200 on a recording of textured planes at known disparity: every
// frame's depth is f b / d on the planes, and each module's time is logged.
TEST(VideoChainTest, AlignmentAndDepthFollowTheRecordedPlanes) {
    // Declared before the engine, so it is destroyed after it and outlives the reader of its
    // files.
    const QuorTesting::TempFolder temp;
    const StereoTesting::SyntheticPair pair =
        StereoTesting::renderStereoPair(VIEW, StereoTesting::planesScene(VIEW, 1.0f));
    const std::string video = temp.file("planes.avi");
    ASSERT_TRUE(writeStackedRecording(video, pair));
    StereoTesting::writeSkyModelFolder(temp.path());
    const std::vector<unsigned char> clb = StereoTesting::identityCalibration(VIEW, FOCAL, BASELINE);

    ORVStereo stereo;
    ASSERT_TRUE(stereo.Initialize(false, VideoAlignmentAndDepth, video, "video", false, "", false, false, "",
                                  temp.path() + "/", "", "", clb.data(), static_cast<std::int32_t>(clb.size()), nullptr,
                                  0, -1, SkyDnnEnet));
    StereoLog::ReportingLevel() = logERROR;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < stereo.engine()->moduleCount(); ++i)
        names.push_back(stereo.engine()->module(i)->m_name);

    // Known pixels: the textured planes away from the borders and from
    // occlusions, at the matching level (a quarter of the view).
    const cv::Size level(VIEW.width / 4, VIEW.height / 4);
    cv::Mat visible, region, truth;
    // Nearest-neighbour sampling keeps labels and disparities exact, where interpolation would
    // invent values between two planes. The disparities stay in pixels of the full view, which is
    // why FOCAL is used unscaled below.
    cv::resize(pair.leftVisible, visible, level, 0, 0, cv::INTER_NEAREST);
    cv::resize(pair.leftRegion, region, level, 0, 0, cv::INTER_NEAREST);
    cv::resize(pair.leftDisparity, truth, level, 0, 0, cv::INTER_NEAREST);
    cv::erode(visible, visible, cv::Mat::ones(5, 5, CV_8U));
    cv::Mat edges;
    // The gradient is nonzero where a 5 x 5 window holds more than one region label, so pixels
    // within two of a plane boundary drop out.
    cv::morphologyEx(region, edges, cv::MORPH_GRADIENT, cv::Mat::ones(5, 5, CV_8U));

    int frames = 0;
    // A recording that ends early leaves the loop quietly; the frame count after it turns that
    // into a failure.
    while (frames < FRAMES && stereo.ProcessFrame(-1)) {
        ++frames;
        const std::vector<std::int32_t> times = stereo.engine()->moduleTimesMs();
        std::printf("frame %d:", frames);
        for (std::size_t i = 0; i < names.size() && i < times.size(); ++i)
            std::printf(" %s %d ms;", names[i].c_str(), times[i]);
        std::printf("\n");
        EXPECT_EQ(times.size(), names.size());
        void* data = nullptr;
        std::int32_t w = 0, h = 0, step = 0, type = 0;
        ASSERT_TRUE(stereo.GetFrame(LeftDepth, data, w, h, step, type)) << frames;
        ASSERT_EQ(cv::Size(w, h), level);
        ASSERT_EQ(type, CV_32F);
        // A header over the engine's buffer, with the row step in bytes; nothing is copied.
        const cv::Mat depth(h, w, CV_32F, data, static_cast<size_t>(step));
        std::vector<double> errors;
        for (int y = 4; y < h - 4; ++y)
            for (int x = 12; x < w - 4; ++x) {
                const float d = truth.at<float>(y, x);
                if (visible.at<std::uint8_t>(y, x) == 0 || edges.at<std::uint8_t>(y, x) != 0 || d <= 0.0f ||
                    region.at<std::uint8_t>(y, x) == 0)
                    continue;
                // Relative error: at d = 30 the expected depth is 600 * 60 / 30 = 1200, so a
                // measured 1212 counts as 0.01.
                errors.push_back(std::fabs(depth.at<float>(y, x) / (FOCAL * BASELINE / d) - 1.0));
            }
        // Also guards the indexing below, which needs a non-empty list; 1001 errors give positions
        // 500 and 900.
        ASSERT_GT(errors.size(), 1000u) << frames;
        std::sort(errors.begin(), errors.end());
        const double median = errors[errors.size() / 2], p90 = errors[errors.size() * 9 / 10];
        std::printf("frame %d depth error: median %.4f, 90th %% %.4f over %zu pixels\n", frames, median, p90,
                    errors.size());
        EXPECT_LT(median, 0.02) << frames;
        EXPECT_LT(p90, 0.05) << frames;
    }
    EXPECT_EQ(frames, FRAMES);
    stereo.Release();
}

}  // namespace
}  // namespace ORV_STEREO
