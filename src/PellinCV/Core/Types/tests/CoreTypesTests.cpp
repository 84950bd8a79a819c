/*
 * Checks the two records that carry results and failures out of the depth system. The frame record
 * is followed through its storage form and through its two ways of copying, a plain copy that
 * shares pixels and a clone that does not. The error record is followed from formatting and
 * cutting its text, through the log, to being cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/PellinCV/Core/Types/DepthFrameData.h"
#include "src/PellinCV/Core/Types/PellinCVError.h"

namespace {

using PellinCV::DepthFrameData;
using PellinCV::PellinCVError;

// Zero disparity and 0.03 both store as 1, so neither ends up as 0. Confidence 17 already stores
// as 255 and 18 stays there, which shows saturation instead of wrap-around. Depth 12.6 becomes 13,
// so values are rounded and not truncated.
TEST(DepthFrameData, StorageFormRoundsClampsAndSaturates) {
    DepthFrameData record;
    record.disparity = (cv::Mat_<float>(1, 3) << 0.0f, 0.03f, 2.53f);
    record.confidence = (cv::Mat_<float>(1, 2) << 17.0f, 18.0f);
    record.depth = (cv::Mat_<float>(1, 2) << 65000.4f, 12.6f);
    record.colorImage = cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    record.frameIndex = 7;
    const DepthFrameData stored = record.prepareForStorage();
    ASSERT_EQ(stored.disparity.type(), CV_16UC1);
    EXPECT_EQ(stored.disparity.at<std::uint16_t>(0, 0), 1);
    EXPECT_EQ(stored.disparity.at<std::uint16_t>(0, 1), 1);
    EXPECT_EQ(stored.disparity.at<std::uint16_t>(0, 2), 41);
    ASSERT_EQ(stored.confidence.type(), CV_8UC1);
    EXPECT_EQ(stored.confidence.at<std::uint8_t>(0, 0), 255);
    EXPECT_EQ(stored.confidence.at<std::uint8_t>(0, 1), 255);
    ASSERT_EQ(stored.depth.type(), CV_16UC1);
    EXPECT_EQ(stored.depth.at<std::uint16_t>(0, 0), 65000);
    EXPECT_EQ(stored.depth.at<std::uint16_t>(0, 1), 13);
    EXPECT_EQ(stored.frameIndex, 7);
    // The colour image keeps its format but gets its own pixels, so later writes to the source
    // cannot reach a stored record.
    EXPECT_NE(stored.colorImage.data, record.colorImage.data);
    // The source is untouched.
    EXPECT_EQ(record.disparity.type(), CV_32FC1);

    // A default record has no matrices to convert, and they have to come out empty instead of
    // raising an OpenCV error.
    const DepthFrameData empty = DepthFrameData().prepareForStorage();
    EXPECT_EQ(empty.camera, PellinCV::Core::PrimaryCamera::None);
    EXPECT_TRUE(empty.depth.empty() && empty.disparity.empty() && empty.confidence.empty());
}

TEST(DepthFrameData, CopiesShareMatricesAndCloneDoesNot) {
    DepthFrameData source;
    source.depth = cv::Mat(2, 2, CV_32F, cv::Scalar(1.0f));
    source.imuAngles[1] = 0.5;
    source.depthCameraData.rightCameraExtrinsics[3] = 60.0f;
    DepthFrameData copy;
    copy = source;
    const DepthFrameData deep = source.clone();
    // The write comes after both copies exist: the assigned copy sees the 9 through the shared
    // pixels, while the clone keeps the 1.
    source.depth.at<float>(1, 1) = 9.0f;
    EXPECT_EQ(copy.depth.at<float>(1, 1), 9.0f);
    EXPECT_EQ(deep.depth.at<float>(1, 1), 1.0f);
    EXPECT_EQ(deep.imuAngles[1], 0.5);
    EXPECT_EQ(deep.depthCameraData.rightCameraExtrinsics[3], 60.0f);
    // Slot 15 is not set in this test, so its 1 is the value a new record starts with.
    EXPECT_EQ(deep.depthCameraData.leftCameraExtrinsics[15], 1.0f);
}

TEST(PellinCVError, SetFormatsCutsAndLogsAndClearEmpties) {
    std::string logged;
    OE::Logger::setLogCallback([&](std::uint32_t, const char* file, const char*, std::uint32_t,
                                   const std::string& text) { logged = std::string(file) + "|" + text; });
    PellinCVError error;
    error.set(PellinCVError::InvalidInput, "invalid sky dnn file - doesn't exist - %s", "a/b");
    EXPECT_EQ(error.code, PellinCVError::InvalidInput);
    EXPECT_STREQ(error.message, "invalid sky dnn file - doesn't exist - a/b");
    EXPECT_NE(logged.find("src/Core/PellinCVError|"), std::string::npos);
    EXPECT_NE(logged.find("error(254): invalid sky dnn file"), std::string::npos);

    // 1500 characters are cut to 1023, and the terminator takes index 1023.
    const std::string longText(1500, 'x');
    error.set(PellinCVError::ProcessingFailed, "%s", longText.c_str());
    EXPECT_EQ(error.code, PellinCVError::ProcessingFailed);
    EXPECT_EQ(std::string(error.message), longText.substr(0, 1023));
    EXPECT_EQ(error.message[1023], '\0');

    const PellinCVError copy = error;  // by value, as getLastError hands it out
    error.clear();
    EXPECT_EQ(error.code, PellinCVError::None);
    EXPECT_EQ(error.message[0], '\0');
    EXPECT_EQ(copy.code, PellinCVError::ProcessingFailed);
    // The callback outlives this scope and holds a reference to the local string, so it must be
    // removed before the test returns, or a later log call would write to a dead object.
    OE::Logger::setLogCallback(nullptr);
}

}  // namespace
