/*
 * Runs the colour matching of a stereo pair on synthetic textures whose second view is a dimmed
 * copy of the first, so the right answer is known: both sides meet halfway. The fixture
 * initialises one module, links it to a data record and diverts the log into a list, because some
 * steps show only in the number of lines they log. The tests go from the building blocks (noise
 * table, location map, warp) to MatchSides and then to ProcessFrame. Images are adjusted in place,
 * so each test keeps copies or measures the gap before the call it judges.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_Rectification_Optimizer_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

// Held by keepLine and linesWith. SetUp clears the list without it, at a point where the callback
// is not yet installed.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Stores a copy of the text, so the pointer need not outlive the call.
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines holding the text, not occurrences within a line. The list is emptied in SetUp, so
// the count covers the whole test so far; later checks compare it with an earlier count.
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines)
        n += l.find(text) != std::string::npos;
    return n;
}

// The seed makes the image repeatable. Blurring shrinks the contrast of the noise, so the
// normalisation comes after it and stretches the values to 20..230, away from both ends of the
// 8-bit range.
cv::Mat texture(cv::Size size, int seed) {
    cv::Mat image(size, CV_8UC3);
    cv::RNG random(static_cast<std::uint64_t>(seed));
    random.fill(image, cv::RNG::UNIFORM, 0, 256);
    // A zero kernel size makes OpenCV derive it from the sigma of 2.
    cv::GaussianBlur(image, image, cv::Size(0, 0), 2.0);
    cv::normalize(image, image, 20, 230, cv::NORM_MINMAX);
    return image;
}

// The other view as a colour-shifted copy: what the filters must undo.
cv::Mat dimmed(const cv::Mat& image) {
    cv::Mat out;
    // Maps 20 to 22 and 230 to 148. Nothing saturates for a texture, so the shift stays linear and
    // a linear fit can undo it.
    image.convertTo(out, CV_8UC3, 0.6, 10.0);
    return out;
}

// Mean per channel value, not per pixel: the L1 norm sums over the channels while total() counts
// pixels, hence the factor. Both images need the same size and type and at least one pixel.
double meanAbsDifference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

class RectificationOptimizerTest : public testing::Test {
protected:
    void SetUp() override {
        // The timing lines counted below are debug output, so the level is raised to let them
        // through.
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        // Installed before Initialize, so anything logged during initialisation is collected as
        // well.
        Output2FILE::m_CustomCB = keepLine;
        module.Initialize();
        // MatchSides takes no record argument. Tests that call it directly rely on this link for
        // the buffer pool.
        module.m_pCommonData = &data;
    }
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }

    // Declared before the module, so it is destroyed after the module that points to it.
    ORVCommonStereoData data;
    ORV_Rectification_Optimizer_Module module{"Rectification_optimization"};
};

// The table must come out the same for two modules and fill [-0.5, 0.5) almost completely. The
// location map must place each pixel on a 16 x 16 grid of filter cells.
TEST_F(RectificationOptimizerTest, NoiseTableAndLocationMap) {
    ORV_Rectification_Optimizer_Module again("again");
    again.Initialize();
    EXPECT_EQ(again.noiseTable(), module.noiseTable());
    // Both start beyond the expected range on the opposite side, so the first entry replaces them.
    float low = 1.0f, high = -1.0f;
    for (const float v : module.noiseTable()) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GE(low, -0.5f);
    EXPECT_LT(high, 0.5f);
    EXPECT_GT(high - low, 0.99f);
    // 1200 pixels are more than the table holds, which forces the row-by-row fill to wrap around.
    cv::Mat noise(2, 600, CV_32F);
    module.GenerateNoiseImg(noise, noise.size());
    EXPECT_EQ(noise.at<float>(1, 0), module.noiseTable()[600]);
    // Pixel (1, 424) is number 600 + 424 = 1024, where the table starts again at entry 0.
    EXPECT_EQ(noise.at<float>(1, 424), module.noiseTable()[0]);

    cv::Mat location;
    ORV_Rectification_Optimizer_Module::ComputeLocationInFilt(location, cv::Size(64, 48));
    EXPECT_EQ(location.at<cv::Vec2f>(0, 0), cv::Vec2f(0.0f, 0.0f));
    // The formula gives 63 * 16 / 63 - 0.5 = 15.5 here and -0.5 at the origin; both are clamped to
    // 0..15, the centres of the outer cells.
    EXPECT_EQ(location.at<cv::Vec2f>(47, 63), cv::Vec2f(15.0f, 15.0f));
    // Element 1 is the vertical position and element 0 the horizontal one: row 24 of 48 gives
    // about 7.67, column 10 of 64 about 2.04.
    EXPECT_NEAR(location.at<cv::Vec2f>(24, 10)[1], 24.0f * 16.0f / 47.0f - 0.5f, 1e-5f);
    EXPECT_NEAR(location.at<cv::Vec2f>(24, 10)[0], 10.0f * 16.0f / 63.0f - 0.5f, 1e-5f);
}

// An unmasked pixel x takes the other row at x + disparity, interpolated linearly; a masked one
// keeps its own colour. The third channel is 255 in columns 1 and 2, so a blend of two full values
// must stay 255 without wrapping.
TEST_F(RectificationOptimizerTest, WarpSamplesTheOtherRowWhereConfident) {
    cv::Mat own(1, 6, CV_8UC3, cv::Scalar(7, 7, 7));
    cv::Mat other = (cv::Mat_<cv::Vec3b>(1, 6) << cv::Vec3b(0, 0, 0), cv::Vec3b(10, 11, 255), cv::Vec3b(20, 12, 255),
                     cv::Vec3b(30, 30, 30), cv::Vec3b(40, 40, 40), cv::Vec3b(50, 50, 50));
    // Column 0 samples at 1.25: 0.75 * 10 + 0.25 * 20 = 12.5. The 9.0 in column 4 points at column
    // 13, past the row, but that pixel is masked.
    const cv::Mat disparity = (cv::Mat_<float>(1, 6) << 1.25f, 0.5f, 0.0f, 1.0f, 9.0f, 0.0f);
    // Nonzero means not confident, the opposite sense of the confidence maps given to MatchSides.
    const cv::Mat mask = (cv::Mat_<std::uint8_t>(1, 6) << 0, 0, 255, 0, 255, 0);
    cv::Mat out(1, 6, CV_8UC3);
    ORV_Rectification_Optimizer_Module::warpToOtherSize(own, other, disparity, mask, out);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(12, 11, 255));  // 12.5 and 11.25, rounded to even
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1), cv::Vec3b(15, 12, 255));  // 15 and 11.5
    EXPECT_EQ(out.at<cv::Vec3b>(0, 2), cv::Vec3b(7, 7, 7));      // masked: own
    EXPECT_EQ(out.at<cv::Vec3b>(0, 3), cv::Vec3b(40, 40, 40));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 4), cv::Vec3b(7, 7, 7));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 5), cv::Vec3b(50, 50, 50));  // last column samples itself
}

TEST_F(RectificationOptimizerTest, SidesMoveHalfwayTowardEachOther) {
    const cv::Size size(160, 120);
    const cv::Mat leftBefore = texture(size, 3), rightBefore = dimmed(leftBefore);
    cv::Mat left = leftBefore.clone(), right = rightBefore.clone();
    // Zero disparity pairs each pixel with the same column of the other view, which is exact for a
    // dimmed copy.
    const cv::Mat zero(size, CV_32F, cv::Scalar(0.0f));
    cv::Mat noise(size, CV_32F);
    module.GenerateNoiseImg(noise, size);
    for (const float confidence : {1.0f, 0.8f}) {
        // MatchSides overwrites both images, so each confidence starts from fresh copies.
        left = leftBefore.clone();
        right = rightBefore.clone();
        const cv::Mat conf(size, CV_32F, cv::Scalar(confidence));
        module.MatchSides(noise, conf, conf, zero, zero, left, right);
        cv::Mat halfway;
        cv::addWeighted(leftBefore, 0.5, rightBefore, 0.5, 0.0, halfway);
        EXPECT_LT(meanAbsDifference(left, halfway), 1.5) << confidence;
        EXPECT_LT(meanAbsDifference(right, halfway), 1.5) << confidence;
        // Shows that the inputs really were far from halfway; without it the two limits above
        // could hold for images nobody changed.
        EXPECT_GT(meanAbsDifference(leftBefore, halfway), 10.0);
    }
    // Nothing confident: each side is fitted to itself and stays.
    left = leftBefore.clone();
    right = rightBefore.clone();
    const cv::Mat unsure(size, CV_32F, cv::Scalar(0.79f));
    module.MatchSides(noise, unsure, unsure, zero, zero, left, right);
    EXPECT_LT(meanAbsDifference(left, leftBefore), 1.0);
    EXPECT_LT(meanAbsDifference(right, rightBefore), 1.0);
    // Three MatchSides calls have run by now, two in the loop and one unsure, which makes six
    // lines a call. Another call added above would change this total.
    EXPECT_EQ(linesWith("EstimateFiltersGray time ="), 18);
    EXPECT_EQ(data.m_bufferPool.currentUsage(), 0);
    // Constant headers over views of larger images: the pixels they show are adjusted,
    // the borders around them are not.
    cv::Mat leftParent(size.height + 8, size.width + 8, CV_8UC3, cv::Scalar::all(9));
    cv::Mat rightParent = leftParent.clone();
    const cv::Rect inside(4, 4, size.width, size.height);
    // The destination view already has the right size and type, so copyTo writes into the parent
    // instead of allocating a new image.
    leftBefore.copyTo(leftParent(inside));
    rightBefore.copyTo(rightParent(inside));
    const cv::Mat leftView = leftParent(inside), rightView = rightParent(inside);
    const cv::Mat sure(size, CV_32F, cv::Scalar(1.0f));
    module.MatchSides(noise, sure, sure, zero, zero, leftView, rightView);
    cv::Mat halfway;
    cv::addWeighted(leftBefore, 0.5, rightBefore, 0.5, 0.0, halfway);
    EXPECT_LT(meanAbsDifference(leftParent(inside), halfway), 1.5);
    EXPECT_LT(meanAbsDifference(rightParent(inside), halfway), 1.5);
    // The opposite corners, (0, 0) on the left and the last pixel (127, 167) on the right, reveal
    // a write that spills over either end.
    EXPECT_EQ(leftParent.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));
    EXPECT_EQ(rightParent.at<cv::Vec3b>(size.height + 7, size.width + 7), cv::Vec3b(9, 9, 9));
    // An image that is not its map's size would be read past its rows: refused.
    const cv::Mat shorter = leftBefore(cv::Rect(0, 0, size.width, size.height - 1));
    // 119 rows against maps of 120. The pool usage checked next must be zero after the exception
    // too, so a refused call may leave no buffer taken.
    EXPECT_THROW(module.MatchSides(noise, sure, sure, zero, zero, shorter, rightView), cv::Exception);
    EXPECT_EQ(data.m_bufferPool.currentUsage(), 0);
    // The location map went back to the pool too: one of its size is taken from there again.
    const std::size_t blocks = data.m_bufferPool.blockCount();
    PooledMat location;
    // CV_32FC2 is two floats a pixel, the layout of the location map. If no free block fitted, the
    // pool would have to add one and the count would grow.
    createPooledMatOfSize(location, data.m_bufferPool, size, CV_32FC2);
    EXPECT_EQ(data.m_bufferPool.blockCount(), blocks);
    releasePooledMat(location);
}

// One full frame covers the level-0 pass and the full-width pass, then the small and mismatched
// inputs that must be skipped.
TEST_F(RectificationOptimizerTest, FrameStepAdjustsBothPassesAndRebuildsTheDerivedMaps) {
    const cv::Size level(128, 96), full(512, 96);
    const cv::Mat leftLevel = texture(level, 5), leftFull = texture(full, 6);
    // Level-0 views lie inside padded images, as the pre-processor makes them.
    auto padded = [](const cv::Mat& view) {
        cv::Mat parent;
        cv::copyMakeBorder(view, parent, 4, 4, 4, 4, cv::BORDER_REPLICATE);
        // The returned view shares ownership of the padded buffer, which therefore survives the
        // local header.
        return parent(cv::Rect(4, 4, view.cols, view.rows));
    };
    data.m_leftPyramid[0] = padded(leftLevel);
    data.m_rightPyramid[0] = padded(dimmed(leftLevel));
    data.m_leftFullWidth = leftFull.clone();
    data.m_rightFullWidth = dimmed(leftFull);
    data.m_leftDisparity[0] = cv::Mat(level, CV_32F, cv::Scalar(0.0f));
    data.m_rightDisparity[0] = cv::Mat(level, CV_32F, cv::Scalar(0.0f));
    // Taken before ProcessFrame, which changes these images in place. A texture value of 125 faces
    // 85, a gap of 40, and must end within a fifth of that on average.
    const double levelGap = meanAbsDifference(data.m_leftPyramid[0], data.m_rightPyramid[0]);
    const double fullGap = meanAbsDifference(data.m_leftFullWidth, data.m_rightFullWidth);
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_LT(meanAbsDifference(data.m_leftPyramid[0], data.m_rightPyramid[0]), 0.2 * levelGap);
    EXPECT_LT(meanAbsDifference(data.m_leftFullWidth, data.m_rightFullWidth), 0.2 * fullGap);
    EXPECT_EQ(data.m_leftSignatureA[0].size(), level);
    EXPECT_EQ(data.m_rightSignatureB[0].size(), level);
    EXPECT_EQ(data.m_leftLogSobel.size(), full);
    EXPECT_EQ(data.m_rightLogSobel.type(), CV_8UC3);
    // These totals belong to a single frame, so they are checked before the loops below process
    // more.
    EXPECT_EQ(linesWith("Generate noise time ="), 2);
    EXPECT_EQ(linesWith("sig computation time ="), 4);
    EXPECT_EQ(data.m_bufferPool.currentUsage(), 0);

    // From 16 pixels on each region window holds enough equations for its fit;
    // narrower or lower views are left alone.
    struct SmallCase {
        cv::Size size;
        bool adjusted;
    };
    // 16 x 16 is the smallest accepted size. 15 x 40 fails by width alone and 40 x 15 by height
    // alone, so both dimensions are tested separately.
    const SmallCase smallCases[] = {
        {{16, 16}, true}, {{60, 40}, true}, {{15, 40}, false}, {{40, 15}, false}, {{1, 1}, false}};
    for (const SmallCase& c : smallCases) {
        // The full-width images of this record stay empty, and ProcessFrame must still return
        // true.
        ORVCommonStereoData small;
        const cv::Mat view = texture(c.size, 1);
        small.m_leftPyramid[0] = padded(view);
        small.m_rightPyramid[0] = padded(dimmed(view));
        small.m_leftDisparity[0] = cv::Mat(c.size, CV_32F, cv::Scalar(0.0f));
        small.m_rightDisparity[0] = small.m_leftDisparity[0].clone();
        const cv::Mat before = small.m_leftPyramid[0].clone();
        const double gap = meanAbsDifference(small.m_leftPyramid[0], small.m_rightPyramid[0]);
        // The log is not cleared between cases, so the check is on the increase.
        const int skippedBefore = linesWith("Rectification optimization skipped");
        ASSERT_TRUE(module.ProcessFrame(&small)) << c.size;
        if (c.adjusted) {
            EXPECT_LT(meanAbsDifference(small.m_leftPyramid[0], small.m_rightPyramid[0]), 0.5 * gap) << c.size;
            EXPECT_EQ(small.m_leftSignatureA[0].size(), c.size);
            EXPECT_EQ(linesWith("Rectification optimization skipped"), skippedBefore) << c.size;
        } else {
            // Exact equality: a skipped view may not be refitted or even rounded.
            EXPECT_EQ(cv::norm(small.m_leftPyramid[0], before, cv::NORM_INF), 0.0) << c.size;
            EXPECT_EQ(linesWith("Rectification optimization skipped"), skippedBefore + 1) << c.size;
        }
        EXPECT_EQ(small.m_bufferPool.currentUsage(), 0) << c.size;
    }

    // The right map or either view of another size than the left map would be read
    // at the left map's coordinates past its edge: the frame is left alone.
    struct MismatchCase {
        const char* name;
        cv::Size rightMap, leftView, rightView;
    };
    const cv::Size map(60, 40);
    // One map is a row short, one view a column too wide and one a row too tall. Sizes must
    // therefore be equal; being larger than the map is not enough.
    const MismatchCase mismatches[] = {
        {"right map", {60, 39}, map, map}, {"left view", map, {61, 40}, map}, {"right view", map, map, {60, 41}}};
    for (const MismatchCase& c : mismatches) {
        ORVCommonStereoData other;
        other.m_leftPyramid[0] = padded(texture(c.leftView, 1));
        other.m_rightPyramid[0] = padded(dimmed(texture(c.rightView, 1)));
        other.m_leftDisparity[0] = cv::Mat(map, CV_32F, cv::Scalar(0.0f));
        other.m_rightDisparity[0] = cv::Mat(c.rightMap, CV_32F, cv::Scalar(0.0f));
        const cv::Mat leftBefore = other.m_leftPyramid[0].clone(), rightBefore = other.m_rightPyramid[0].clone();
        const int skippedBefore = linesWith("Rectification optimization skipped");
        // A skipped frame still reports success.
        ASSERT_TRUE(module.ProcessFrame(&other)) << c.name;
        EXPECT_EQ(cv::norm(other.m_leftPyramid[0], leftBefore, cv::NORM_INF), 0.0) << c.name;
        EXPECT_EQ(cv::norm(other.m_rightPyramid[0], rightBefore, cv::NORM_INF), 0.0) << c.name;
        // Skipping comes before the derived maps are built.
        EXPECT_TRUE(other.m_leftSignatureA[0].empty()) << c.name;
        EXPECT_EQ(linesWith("Rectification optimization skipped"), skippedBefore + 1) << c.name;
    }

    const double one = 1.0;
    EXPECT_TRUE(module.SetParam(StereoParams::DevModeEnable, &one));
    EXPECT_EQ(linesWith("Set parameter in module ORV_Rectification_Optimizer_Module : StereoParams::DevModeEnable=1"),
              1);
    // A parameter the module does not handle is answered with false, not with an exception.
    EXPECT_FALSE(module.SetParam(StereoParams::EnableTemporalStabilization, &one));
}

}  // namespace
}  // namespace ORV_STEREO
