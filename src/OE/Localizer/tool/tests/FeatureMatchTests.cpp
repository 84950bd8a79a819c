/*
 * Tests the feature-match tool through its own functions: a table of command lines, a full run on
 * a picture turned by a known angle, and the exceptions for bad input. The turned picture and its
 * homography are written to a temporary folder, so the run reads them from disk as the tool would.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "src/OE/Localizer/tool/FeatureMatch.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace OE::Localizer;
using namespace OE::Localizer::Tool;

// The sample pictures must be installed at this path; without box.png the rotation test stops at
// its first assertion.
const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

TEST(VisionFeatureMatchTool, Arguments) {
    // sharp and features are compared for accepted rows, so the values in refused rows are
    // fillers.
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        bool sharp;
        int features;
    };
    const Case cases[] = {
        {{"a.png", "b.png"}, true, false, 1500},
        {{"a.png", "--sharp", "b.png", "--features", "800", "--homography", "h.xml"}, true, true, 800},
        {{"a.png"}, false, false, 0},
        {{"a.png", "b.png", "--features", "0"}, false, false, 0},
        {{"a.png", "b.png", "--features", "12x"}, false, false, 0},
        {{"a.png", "b.png", "--verbose"}, false, false, 0},
    };
    for (const Case& c : cases) {
        std::ostringstream errors;
        const auto options = ParseFeatureMatchArguments(c.arguments, errors);
        ASSERT_EQ(options.has_value(), c.ok) << c.arguments.size();
        if (!c.ok) {
            EXPECT_NE(errors.str().find("usage:"), std::string::npos);
            continue;
        }
        EXPECT_EQ(options->sharp, c.sharp);
        EXPECT_EQ(options->features, c.features);
    }
}

TEST(VisionFeatureMatchTool, VotingKeepsTheRotationOfATurnedPicture) {
    // box.png turned by 30 degrees about its centre: the voted matches share
    // a rotation of about 21 of 256 steps and agree with the turn.
    const cv::Mat box = cv::imread(DATA + "box.png");
    ASSERT_FALSE(box.empty());
    // A positive angle turns counter-clockwise in OpenCV, so -30 turns the picture clockwise. The
    // expected step count is 30 / 360 * 256 = 21.3.
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(box.cols / 2.0f, box.rows / 2.0f), -30.0, 1.0);
    cv::Mat turned;
    cv::warpAffine(box, turned, turn, box.size());
    const QuorTesting::TempFolder folder;
    const std::string turnedPath = folder.file("turned.png");
    ASSERT_TRUE(cv::imwrite(turnedPath, turned));
    cv::Mat h = cv::Mat::eye(3, 3, CV_64F);
    // The 2 x 3 affine matrix fills the top rows of the identity, leaving 0 0 1 below. It maps box
    // to turned, the model-to-frame direction that ShareWithin3px expects.
    turn.copyTo(h(cv::Rect(0, 0, 3, 2)));
    const std::string homographyPath = folder.file("h.xml");
    {
        // The inner scope closes the storage, so the file is complete before RunFeatureMatch opens
        // it.
        cv::FileStorage storage(homographyPath, cv::FileStorage::WRITE);
        storage << "H" << h;
    }

    DetectParams params;
    params.blurry = {0, 3, 1500, 1.4142135f};
    const ORBFeatures model = ORBBlurry::extractBaseLevelFeatures(box, params);
    const ORBFeatures frame = ORBBlurry::extractBaseLevelFeatures(turned, params);
    const std::vector<Match> voted =
        filterMatchingWithOrientationVoting(MatchCandidates(model, frame), VotingFilterParams{});
    ASSERT_GT(voted.size(), 20u);
    std::vector<int> deltas;
    for (const Match& m : voted)
        deltas.push_back(static_cast<std::uint8_t>(m.orientationDelta));
    // The median shrugs off a minority of wrong matches that a mean would follow. The tolerance of
    // 3 steps accepts 18 to 24, about 25 to 34 degrees.
    std::nth_element(deltas.begin(), deltas.begin() + static_cast<std::ptrdiff_t>(deltas.size() / 2), deltas.end());
    EXPECT_NEAR(deltas[deltas.size() / 2], 21, 3);

    FeatureMatchOptions options{DATA + "box.png", turnedPath, false, 1500, homographyPath};
    const FeatureMatchResult result = RunFeatureMatch(options);
    ASSERT_TRUE(result.votedWithin3px.has_value());
    // Voting has to raise the share of correct pairs, not merely shrink the list.
    EXPECT_GT(*result.votedWithin3px, *result.matchesWithin3px);
    EXPECT_GT(*result.votedWithin3px, 0.5);
    std::ostringstream printed;
    PrintFeatureMatch(result, printed);
    EXPECT_NE(printed.str().find("after voting " + std::to_string(result.voted)), std::string::npos);
}

TEST(VisionFeatureMatchTool, UnreadableInputsThrow) {
    const QuorTesting::TempFolder folder;
    const std::string garbage = folder.file("h.xml");
    std::ofstream(garbage) << "not a matrix";
    FeatureMatchOptions options{DATA + "box.png", DATA + "missing.png", false, 500, ""};
    EXPECT_THROW(RunFeatureMatch(options), std::runtime_error);
    // With both images readable, the second throw can come from the homography file alone.
    options.image2 = DATA + "box.png";
    options.homography = garbage;
    EXPECT_THROW(RunFeatureMatch(options), std::runtime_error);
}

}  // namespace
