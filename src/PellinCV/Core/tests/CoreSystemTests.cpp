/*
 * Covers what CoreSystem offers without computing depth for a frame: queries, the calibration run,
 * and static helpers that read stored maps, convert disparity, join lookup tables and join camera
 * trajectories. The helpers need no instance. They report bad input in two ways, with false for
 * unreadable or empty data and with an exception for arguments that make no sense, and the tests
 * keep those two apart.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Core/CoreSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/CalibrationBuffers.h"

namespace {

using namespace PellinCV;
using Core::InputDevice;
using Core::InputType;

// Builds a core with no sky model and no content. The result is returned as a temporary, so the
// caller's variable is constructed directly and no copy of the system is made.
CoreSystem makeCore(InputType input, const std::string& calibration = "") {
    return CoreSystem(InputDevice::Tarnwick, input, calibration, "", "", "", ImuSensorFusion::ImuDataRaw(), {},
                      Depth::FactoryCalibrationData(), 0, 0.0f, false, 0, 0);
}

// For a photo the alignment answers true without doing anything, so the empty calibration path
// raises no error. For a video the same call starts a run, which checks the path and fails.
TEST(CoreSystem, GlobalAlignmentIsSkippedForPhotosAndQueriesStartNoRun) {
    CoreSystem core = makeCore(InputType::Image);
    EXPECT_TRUE(core.extractGlobalAlignment());
    EXPECT_EQ(core.getLastError().code, PellinCVError::None);  // no run was started, nothing validated
    EXPECT_EQ(core.getCalibrationData().factoryData.jigRotationDegrees[0], -90.0);
    // A width of 0 marks camera data that no run has filled.
    EXPECT_EQ(core.getCameraData().first.width, 0);
    EXPECT_EQ(core.getDepthVersion(), "v1.3/1.80.30");
    // A missing calibration is the depth system's error, returned as false or a default record.
    CoreSystem video = makeCore(InputType::Video, "/nonexistent/device.clb");
    EXPECT_FALSE(video.extractGlobalAlignment());
    EXPECT_EQ(video.getLastError().code, PellinCVError::InvalidInput);
    EXPECT_TRUE(video.extractCalibration().leftLut.empty());
}

TEST(CoreSystem, CalibrationRunGivesTablesAndTheFileFactoryValues) {
    QuorTesting::TempFolder folder;
    // The small board's buffer with factory slots: accelerometer z (H[505]) and jig x (H[510]).
    std::vector<unsigned char> bytes = StereoTesting::smallBoardCalibration();
    const float accelerometerZ = 16384.0f, jigX = 95.0f;
    // Slots are 4-byte floats, so slot 505 starts at byte 2020 and slot 510 at byte 2040. Copying
    // the bytes avoids writing a float through a char buffer that may not be aligned for it. The
    // patch has to come before the file is written.
    std::memcpy(bytes.data() + 4 * 505, &accelerometerZ, 4);
    std::memcpy(bytes.data() + 4 * 510, &jigX, 4);
    const std::string clb = folder.write("device.clb", std::string(bytes.begin(), bytes.end()));
    CoreSystem core(InputDevice::Solvane, InputType::Video, clb, "", "", "", ImuSensorFusion::ImuDataRaw(), {},
                    Depth::FactoryCalibrationData(), 0, 0.0f, false, 0, 0);
    const CalibrationData c = core.extractCalibration();
    ASSERT_FALSE(c.leftLut.empty()) << core.getLastError().message;
    EXPECT_FALSE(c.rightInverseLut.empty());
    EXPECT_FLOAT_EQ(c.clbVersion, 3.1f);
    // The stored jig angle comes back 90 lower, 95 - 90 = 5, while the accelerometer value is
    // returned as stored. The -90 of an unread calibration fits the same offset with a stored 0.
    EXPECT_FLOAT_EQ(static_cast<float>(c.factoryData.jigRotationDegrees[0]), 5.0f);
    EXPECT_EQ(c.factoryData.accelerometerRaw[2], 16384.0);
}

TEST(CoreSystem, ReadDepthDataClampsAndReportsUnreadableFiles) {
    QuorTesting::TempFolder folder;
    // The values sit on both sides of the depth limit: 65000 passes unchanged, while 65001 and
    // 65535 are both cut to 65000. PNG keeps 16-bit pixels without loss, so the comparison can be
    // exact.
    const cv::Mat stored = (cv::Mat_<std::uint16_t>(1, 4) << 12, 65000, 65001, 65535);
    const std::string path = folder.file("depth.png");
    ASSERT_TRUE(cv::imwrite(path, stored));
    cv::Mat depth;
    ASSERT_TRUE(CoreSystem::readDepthData(path, depth));
    ASSERT_EQ(depth.type(), CV_32FC1);
    EXPECT_EQ(depth.at<float>(0, 0), 12.0f);
    EXPECT_EQ(depth.at<float>(0, 1), 65000.0f);
    EXPECT_EQ(depth.at<float>(0, 2), 65000.0f);
    EXPECT_EQ(depth.at<float>(0, 3), 65000.0f);
    cv::Mat disparity;
    // Disparity is divided by the given scale, so 65535 / 16 = 4095.9375.
    ASSERT_TRUE(CoreSystem::readDisparityData(path, disparity, 16.0f));
    EXPECT_EQ(disparity.at<float>(0, 3), 65535.0f / 16.0f);  // no clamp
    // The matrix still holds the four values read before, so finding it empty shows that a failed
    // read clears the output.
    EXPECT_FALSE(CoreSystem::readDepthData(folder.file("missing.png"), depth));
    EXPECT_TRUE(depth.empty());
}

// A disparity of 0 gives depth 0 instead of infinity. A disparity of 1 gives 500 * 60 = 30000, and
// 0.25 would give 120000, which is cut to 65000.
TEST(CoreSystem, DisparityToDepth) {
    const cv::Mat disparity = (cv::Mat_<float>(1, 3) << 0.0f, 1.0f, 0.25f);
    cv::Mat depth;
    ASSERT_TRUE(CoreSystem::convertDisparityToDepth(disparity, depth, 500.0f, 60.0f));
    ASSERT_EQ(depth.type(), CV_32FC1);
    EXPECT_EQ(depth.at<float>(0, 0), 0.0f);
    EXPECT_EQ(depth.at<float>(0, 1), 30000.0f);
    EXPECT_EQ(depth.at<float>(0, 2), 65000.0f);
    cv::Mat untouched(1, 1, CV_32F, cv::Scalar(7.0f));
    // An empty input returns false and leaves the output alone, unlike a failed file read, which
    // empties it.
    EXPECT_FALSE(CoreSystem::convertDisparityToDepth(cv::Mat(), untouched, 500.0f, 60.0f));
    EXPECT_EQ(untouched.at<float>(0, 0), 7.0f);
    // The focal length and the baseline must be positive. A 0 or a negative value throws, so it
    // cannot be mistaken for missing data.
    EXPECT_THROW(CoreSystem::convertDisparityToDepth(disparity, depth, 0.0f, 60.0f), std::invalid_argument);
    EXPECT_THROW(CoreSystem::convertDisparityToDepth(disparity, depth, 500.0f, -1.0f), std::invalid_argument);
}

TEST(CoreSystem, ConcatLuts) {
    const cv::Mat a(2, 3, CV_32FC2, cv::Scalar(1, 2)), b(2, 3, CV_32FC2, cv::Scalar(3, 4));
    cv::Mat out;
    ASSERT_TRUE(CoreSystem::concatLuts(a, b, out, true));
    EXPECT_EQ(out.size(), cv::Size(6, 2));
    // The last flag puts the tables side by side. Columns 0 to 2 come from the first and 3 to 5
    // from the second, so column 4 must hold the second's value.
    EXPECT_EQ(out.at<cv::Vec2f>(1, 4), cv::Vec2f(3, 4));
    ASSERT_TRUE(CoreSystem::concatLuts(a, b, out, false));
    EXPECT_EQ(out.size(), cv::Size(3, 4));
    // Side by side the tables need equal row counts, and stacked they need equal widths. Either
    // mismatch ends in OpenCV's own exception.
    EXPECT_THROW(CoreSystem::concatLuts(a, cv::Mat(3, 3, CV_32FC2), out, true), cv::Exception);
    EXPECT_THROW(CoreSystem::concatLuts(a, cv::Mat(2, 2, CV_32FC2), out, false), cv::Exception);
}

// Makes a path that moves along x only, with frames 0.1 apart in time and one rotation for all of
// them.
std::vector<Core::SixdofFrameData> trajectory(const std::vector<float>& xs, const float rotation[3]) {
    std::vector<Core::SixdofFrameData> out;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        Core::SixdofFrameData f;
        f.timestamp = 0.1 * static_cast<double>(i);
        f.translation[0] = xs[i];
        for (int k = 0; k < 3; ++k)
            f.rotation[k] = rotation[k];
        out.push_back(f);
    }
    return out;
}

// The second path keeps its own steps of 1, 3 and 5, seen as 6.75, 7.75, 10.75 and 15.75. Only its
// start is moved, to continue from the first path's end at 5, and the first path's frames stay as
// they were.
TEST(Sixdof, SecondTrajectoryContinuesTheFirst) {
    const float none[3] = {0, 0, 0};
    const auto first = trajectory({0, 1, 2, 3, 4, 5}, none);
    auto second = trajectory({0, 1, 4, 9}, none);
    const auto joined = CoreSystem::concatSixdof(first, second);
    ASSERT_EQ(joined.size(), 10u);
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(joined[i].translation[0], first[i].translation[0]);
    const float expected[4] = {6.75f, 7.75f, 10.75f, 15.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(joined[6 + i].translation[0], expected[i]);
    // The joint adds one frame time at 30 fps, so the first path's end at 0.5 is followed by about
    // 0.5333. The constant is a float widened to double because the comparison is exact. After the
    // joint the second path's spacing of 0.1 is kept.
    EXPECT_EQ(joined[6].timestamp, first.back().timestamp + static_cast<double>(0.0333333351f));
    EXPECT_DOUBLE_EQ(joined[7].timestamp, joined[6].timestamp + 0.1);

    // An offset first frame of the second keeps its offset: its step of -2 in y moves P to -0.5.
    second[0].translation[1] = 2.0f;
    EXPECT_FLOAT_EQ(CoreSystem::concatSixdof(first, second)[6].translation[1], -0.5f + 2.0f);
}

// The second path never turns, so after joining it must hold the first path's rotation and drop
// its own constant one. Each path needs at least four frames: three in the first or none in the
// second throws.
TEST(Sixdof, ConstantRotationCarriesOverAndShortTrajectoriesAreRefused) {
    const float a[3] = {0.3f, -0.2f, 0.5f}, b[3] = {-1.0f, 0.4f, 2.0f};
    const auto joined = CoreSystem::concatSixdof(trajectory({0, 1, 2, 3}, a), trajectory({0, 1, 2, 3, 4}, b));
    for (std::size_t i = 4; i < joined.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(joined[i].rotation[k], a[k], 1e-5) << i;
    EXPECT_THROW(CoreSystem::concatSixdof(trajectory({0, 1, 2}, a), trajectory({0, 1, 2, 3}, a)),
                 std::invalid_argument);
    EXPECT_THROW(CoreSystem::concatSixdof(trajectory({0, 1, 2, 3}, a), {}), std::invalid_argument);
}

}  // namespace
