/*
 * Takes a real stereo pair through the whole path: load it into a record, collect matches, search
 * the angles and write the `.adj` file. One view is turned by a known amount first, so the angles
 * found can be compared with it, and the file is then compared byte by byte with the record. The
 * second test gives the loader pairs that it must refuse.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentPair.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentSearch.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORV_Alignment_Module.h"
#include "testing/stereo/IndexedRecording.h"

#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

constexpr float DEG = 0.017453292f;
// Used both to turn the picture and to load the pair; if the two differed, the pixel shifts would
// stand for other angles than the test expects.
constexpr float FOCAL = 3740.0f;

// Copies the bytes instead of casting the pointer, as an offset into a char buffer need not be
// aligned for a float. The caller makes sure that four bytes follow the offset.
float headerFloat(const std::vector<char>& bytes, std::size_t offset) {
    float value = 0.0f;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// The right camera of opencv-doc's aloe pair turned by (2x, 0, 2z): the
// search turns the views by half of it each, in opposite directions.
TEST(AlignmentPairTest, TurnedAloePairGivesHalfTheTurnAndWritesTheAdjFile) {
    cv::Mat left = cv::imread(StereoTesting::openCvDocData("aloeL.jpg"), cv::IMREAD_COLOR);
    cv::Mat right = cv::imread(StereoTesting::openCvDocData("aloeR.jpg"), cv::IMREAD_COLOR);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    // Rounds both sides down to multiples of 4, so a width of 1282 would become 1280 and a
    // quarter-size picture has no remainder.
    const cv::Rect crop(0, 0, left.cols / 4 * 4, left.rows / 4 * 4);
    left = left(crop).clone();
    right = right(crop).clone();
    // The camera is turned by twice these angles, 0.3 and 0.4 degrees. About x that moves the
    // picture centre by roughly 3740 * 0.00524 = 19.6 rows.
    const float x = 0.15f * DEG, z = 0.2f * DEG;
    const cv::Matx33f k(FOCAL, 0.0f, crop.width / 2.0f, 0.0f, FOCAL, crop.height / 2.0f, 0.0f, 0.0f, 1.0f);
    // A ray r of the unturned camera is seen by the turned one along Q r.
    const cv::Matx33f q = rotationOf(2.0f * x, 0.0f, 2.0f * z).t();
    cv::Mat turned;
    // K Q K^-1 takes a pixel to its ray, turns the ray and projects it again. warpPerspective
    // expects this source-to-target matrix and inverts it itself. Replicating the border avoids a
    // black edge that could give false features.
    cv::warpPerspective(right, turned, cv::Mat(cv::Matx33d(k * q * k.inv())), right.size(), cv::INTER_LINEAR,
                        cv::BORDER_REPLICATE);

    const QuorTesting::TempFolder temp;
    const std::string path = temp.file("aloe.adj");
    ORVCommonStereoData data;
    loadAlignmentPair(data, left, turned, FOCAL, 160.0f);
    ORV_Alignment_Module module("Alignment", path, false, 0);
    ASSERT_TRUE(module.Initialize());
    EXPECT_TRUE(module.ProcessFrame(&data));
    ASSERT_TRUE(data.m_bAlignmentBootstrapped);
    EXPECT_TRUE(data.m_bTerminate);
    EXPECT_GT(module.store.size(), 1000u);
    // Only x and z are checked: a turn about y moves points mainly along the rows, where it is
    // hard to tell from disparity.
    EXPECT_NEAR(data.m_alignmentModel.eulerAngles[0], x, 0.05f * DEG);
    EXPECT_NEAR(data.m_alignmentModel.eulerAngles[2], z, 0.05f * DEG);

    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The size must match exactly before the reads below, which do not check their offsets. The
    // file is the header followed directly by the model.
    ASSERT_EQ(bytes.size(), FrameRecord::ADJ_HEADER_BYTES + AlignmentModel::RECORD_BYTES);
    EXPECT_EQ(headerFloat(bytes, AdjHeader::VERSION), AdjHeader::VERSION_VALUE);
    EXPECT_EQ(headerFloat(bytes, AdjHeader::ANGLES_STORED), 1.0f);
    EXPECT_EQ(std::memcmp(bytes.data(), data.m_adjHeader.data(), FrameRecord::ADJ_HEADER_BYTES), 0);
    EXPECT_EQ(
        std::memcmp(bytes.data() + FrameRecord::ADJ_HEADER_BYTES, &data.m_alignmentModel, AlignmentModel::RECORD_BYTES),
        0);
    // The angles are in the file twice, in the header and in the model, and both copies must
    // agree.
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(headerFloat(bytes, AdjHeader::STORED_ANGLES + 4 * a), data.m_alignmentModel.eulerAngles[a]);
}

// All refusals throw the same exception type, so each case is named in the message. The key frame
// flag must stay down, so that a refused record is not taken for a frame to align.
TEST(AlignmentPairTest, RefusesPairsItCannotAlign) {
    const cv::Mat good(100, 120, CV_8UC3, cv::Scalar(1, 2, 3));
    struct Case {
        const char* what;
        cv::Mat left, right;
        float focal, baseline;
    };
    // NaN needs its own case, because each ordered comparison with it is false and a plain test
    // for values of zero or less would let it pass.
    const Case cases[] = {
        {"empty", cv::Mat(), good, 500.0f, 1.0f},
        {"gray", cv::Mat(100, 120, CV_8UC1), cv::Mat(100, 120, CV_8UC1), 500.0f, 1.0f},
        {"sizes differ", good, cv::Mat(100, 124, CV_8UC3), 500.0f, 1.0f},
        {"too small", cv::Mat(60, 120, CV_8UC3), cv::Mat(60, 120, CV_8UC3), 500.0f, 1.0f},
        {"no focal length", good, good, 0.0f, 1.0f},
        {"not a number", good, good, 500.0f, std::nanf("")},
    };
    for (const Case& c : cases) {
        ORVCommonStereoData data;
        EXPECT_THROW(loadAlignmentPair(data, c.left, c.right, c.focal, c.baseline), std::invalid_argument) << c.what;
        EXPECT_FALSE(data.m_bKeyFrame) << c.what;
    }
}

}  // namespace
}  // namespace ORV_STEREO
