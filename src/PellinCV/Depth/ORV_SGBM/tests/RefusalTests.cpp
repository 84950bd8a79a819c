/*
 * Feeds the matcher, the speckle filter, the validation, the input preparation and the module with
 * settings they must refuse, and compares the error text exactly. Since some expected texts are
 * the asserted conditions themselves, rewording such a condition breaks a case here. Each case
 * spoils one thing in otherwise usable input, mostly through runMatcher, and refusalOf turns the
 * exception into a string. The remaining tests cover odd input that must be accepted: strip counts
 * out of range and very small images.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SpeckleFilter.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_StereoSGBM.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

// What a refused call raised: "" when nothing.
std::string refusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const cv::Exception& e) {
        // cv::Exception derives from std::exception, so this handler has to come first. Its err
        // holds the bare condition, while what() adds the source position and would not compare
        // equal.
        return e.err;
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A consistent set for one side: equal sizes, three channels for sig and log, one for edge.
// runMatcher passes it for both sides.
struct Inputs {
    cv::Mat sig = cv::Mat(8, 48, CV_8UC3, cv::Scalar::all(0));
    cv::Mat log = cv::Mat(8, 48, CV_8UC3, cv::Scalar::all(100));
    cv::Mat edge = cv::Mat(8, 48, CV_8UC1, cv::Scalar(100));
    // Stays empty and is passed where a call leaves an image out.
    cv::Mat none;
};

void runMatcher(const std::function<void(ORV_StereoSGBM&, Inputs&)>& change) {
    // Declared before the matcher that keeps a pointer to it, so it is destroyed later.
    ORVBufferPool pool;
    ORV_StereoSGBM sgbm(&pool);
    sgbm.params.numDisparities = 16;
    Inputs in;
    // Runs after the default of 16 disparities is set, so a case can override that too.
    change(sgbm, in);
    cv::Mat disp;
    sgbm.compute(in.sig, in.sig, in.edge, in.edge, in.log, in.log, in.none, in.none, false, disp);
}

TEST(RefusalTest, BadInputsGetTheirDocumentedErrors) {
    // One condition covers size, type and depth, so two cases expect the same text.
    const std::string sizes = "left.size() == right.size() && left.type() == right.type() && left.depth() == CV_8U";
    struct Case {
        const char* name;
        std::function<void()> call;
        // Empty for a call that must succeed, such as 64 disparities on images 48 columns wide.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"matcher: D not a multiple of 16",
         [] { runMatcher([](ORV_StereoSGBM& s, Inputs&) { s.params.numDisparities = 40; }); }, "D % 16 == 0"},
        {"matcher: images of two sizes",
         [] {
             // runMatcher hands the same image to both sides, so a pair of different heights, 8
             // and 9 rows, needs its own call.
             ORVBufferPool pool;
             ORV_StereoSGBM sgbm(&pool);
             Inputs in;
             const cv::Mat other(9, 48, CV_8UC3);
             cv::Mat disp;
             sgbm.compute(in.sig, other, in.edge, in.edge, in.log, in.log, in.none, in.none, false, disp);
         },
         sizes},
        {"matcher: 16-bit images",
         [] {
             // Size and type agree between the sides here; the depth alone breaks the condition.
             ORVBufferPool pool;
             ORV_StereoSGBM sgbm(&pool);
             Inputs in;
             const cv::Mat wide(8, 48, CV_16UC3);
             cv::Mat disp;
             sgbm.compute(wide, wide, in.edge, in.edge, in.log, in.log, in.none, in.none, false, disp);
         },
         sizes},
        {"matcher: uniqueness of 100",
         [] { runMatcher([](ORV_StereoSGBM& s, Inputs&) { s.params.uniquenessRatio = 100; }); },
         "uniquenessRatio < 100"},
        {"matcher: skip lines with two strips",
         [] {
             // Two strips without skipped lines are accepted, as the strip test below shows; the
             // combination is what gets refused.
             runMatcher([](ORV_StereoSGBM& s, Inputs&) {
                 s.params.skipLines = true;
                 s.params.numStrips = 2;
             });
         },
         "Number of strips must be 1 to enable skipLines functionality"},
        {"matcher: a width below the range",
         [] { runMatcher([](ORV_StereoSGBM& s, Inputs&) { s.params.numDisparities = 64; }); }, ""},
        {"speckles: a float map",
         [] {
             cv::Mat map(4, 4, CV_32F, cv::Scalar(1));
             ORV_filterSpeckles(map, -1.0, {1}, 2.0, 16);
         },
         "img.type() == CV_8UC1 || img.type() == CV_16SC1"},
        {"validation: no disparities",
         [] {
             cv::Mat d(2, 4, CV_16S, cv::Scalar(0)), c(2, 4, CV_16S, cv::Scalar(0));
             ORV_validateDisparity(d, c, 0, 0, 1);
         },
         "numberOfDisparities > 0 && disp.type() == CV_16S && (costType == CV_16S || costType == CV_32S) && "
         "disp.size() == cost.size()"},
        {"validation: a float cost",
         [] {
             // The 16 disparities and the sizes are valid, which leaves the float cost as the
             // reason.
             cv::Mat d(2, 4, CV_16S, cv::Scalar(0)), c(2, 4, CV_32F, cv::Scalar(0));
             ORV_validateDisparity(d, c, 0, 16, 1);
         },
         "numberOfDisparities > 0 && disp.type() == CV_16S && (costType == CV_16S || costType == CV_32S) && "
         "disp.size() == cost.size()"},
        {"inputs: monochrome images",
         [] {
             ORVBufferPool pool;
             ORV_precomputeSGBMInputs inputs;
             cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(0)), a, b, c, d;
             inputs.precomputeSGBMinputs(pool, 15, grey, grey, a, b, c, d);
         },
         "Monochrome mode is supported only for QUOR_OS=1"},
        {"module: monochrome before the first frame",
         [] {
             // The record holds no images, so the monochrome refusal has to come before their
             // absence matters.
             ORV_SGBM_Module module("SGBM_quarter", 0, 0, 128);
             const double on = 1.0;
             module.SetParam(StereoParams::MonochromeEnable, &on);
             ORVCommonStereoData data;
             module.ProcessFrame(&data);
         },
         "Monochrome SGBM is not supported (requires QUOR_OS=1)"},
        {"module: a level past the pyramid", [] { ORV_SGBM_Module("SGBM_quarter", 3, 0, 128); },
         "The matching module works on pyramid levels 0 to 2"},
        {"module: skip lines with four strips",
         [] {
             // Reaches the matcher's own refusal through the module: a parameter set on the module
             // must arrive in the matcher it creates.
             StereoMatchPass pass(4);
             const double on = 1.0;
             pass.matcher().SetParam(StereoParams::SGBMSkipLines, &on);
             const cv::Mat image(64, 256, CV_8UC3, cv::Scalar(1, 2, 3));
             pass.run(image, image);
         },
         "Number of strips must be 1 to enable skipLines functionality"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusalOf(c.call), c.expected) << c.name;
}

std::vector<std::string> g_lines;
void keepLine(const char* line) { g_lines.emplace_back(line); }

TEST(RefusalTest, StripCountsAboveFourAndBelowOneAreLimited) {
    // Swaps the callback in and keeps the old one, which is put back at the end.
    const auto previous = Output2FILE::m_CustomCB.exchange(&keepLine);
    // Pairs of requested and used strips: 7 is cut to 4, 0 and -3 are raised to 1, and 2 passes
    // unchanged.
    for (const auto& [strips, used] : {std::pair{7, 4}, std::pair{0, 1}, std::pair{-3, 1}, std::pair{2, 2}}) {
        // Otherwise the line of an earlier count could satisfy a later one: 0 and -3 both expect
        // one strip.
        g_lines.clear();
        // The init capture is needed because C++17 lambdas cannot capture a structured binding by
        // name.
        runMatcher([s = strips](ORV_StereoSGBM& m, Inputs&) { m.params.numStrips = s; });
        bool found = false;
        for (const std::string& line : g_lines)
            found = found || line.find("Using " + std::to_string(used) + " strips") != std::string::npos;
        EXPECT_TRUE(found) << strips << " strips";
    }
    Output2FILE::m_CustomCB = previous;
}

}  // namespace
}  // namespace ORV_STEREO

namespace ORV_STEREO {
namespace {

// Maps are a quarter of the image in both directions: 4 x 4 gives a single pixel, 12 x 8 gives 3 x
// 2 and 8 x 400 gives 2 x 100.
TEST(RefusalTest, TinyAndNarrowPairsGiveMapsOfTheirLevelSize) {
    for (const cv::Size size : {cv::Size(4, 4), cv::Size(12, 8), cv::Size(200, 16), cv::Size(8, 400)}) {
        cv::Mat image(size, CV_8UC3);
        cv::randu(image, 0, 256);
        // Four strips are more than the one or two rows of the smallest levels.
        StereoMatchPass pass(4);
        // ASSERT ends the test on a throw, since the record read below would not be filled.
        ASSERT_NO_THROW(pass.run(image, image.clone())) << size;
        const cv::Size level(size.width / 4, size.height / 4);
        EXPECT_EQ(pass.record().m_leftDisparity[0].size(), level) << size;
        EXPECT_EQ(pass.record().m_rightInvalidMask.size(), level) << size;
    }
}

}  // namespace
}  // namespace ORV_STEREO
