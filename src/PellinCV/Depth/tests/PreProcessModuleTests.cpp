/*
 * Checks how the two pre-processing modules turn a stereo pair into what matching needs: rectified
 * images, a reduced pyramid with padded copies, full-width images, gradients and smoother banks.
 * The tests fill a shared frame record, call ProcessFrame and read the results back from the same
 * record. Key frames are prepared and other frames are left alone, while the alignment variant can
 * also skip key frames by a period. Buffers, geometry and smoothers live in the record or module
 * across calls, so several tests run more than one frame to see what is kept, rebuilt or released.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>
#include <string>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVStereoAlignPreProcessModule.h"
#include "src/PellinCV/Depth/ORVStereoPreProcessModule.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

using Flags = ORVStereoPreProcessModule::LevelFlags;

// The seed fixes the content, so runs repeat; different seeds for left and right make a swapped
// side visible. The upper bound 256 is exclusive, giving bytes 0..255.
cv::Mat texture(int rows, int cols, int seed) {
    cv::Mat m(rows, cols, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    return m;
}

// The result of SetParam is dropped here, so a refused id shows up only through later
// expectations.
void setParam(ORVModule& module, int id, double value) { module.SetParam(id, &value); }

struct PreProcessFixture : ::testing::Test {
    ORVCommonStereoData data;

    void frame(int rows, int cols) {
        data.m_bKeyFrame = true;
        data.m_leftSource = texture(rows, cols, 1);
        data.m_rightSource = texture(rows, cols, 2);
    }
};

// The first flag set selects the pyramid levels to build: level 1 is on and level 2 off. Sizes and
// rectangles are still filled in for all three levels.
TEST_F(PreProcessFixture, LevelGeometryAndImagesOfAFastFrame) {
    ORVStereoPreProcessModule module("Preprocessor", Flags{true, true, false}, Flags{true, false, false},
                                     Flags{true, false, false}, false, false);
    setParam(module, StereoParams::InputImgRescale, 4.0);
    frame(960, 1280);
    ASSERT_TRUE(module.ProcessFrame(&data));
    const cv::Size level[] = {{320, 240}, {160, 120}, {80, 60}};
    const cv::Size padded[] = {{328, 242}, {168, 128}, {88, 68}};
    // The image sits centred in its padded buffer, so each offset is half the extra size: (328 -
    // 320) / 2 = 4 across and (242 - 240) / 2 = 1 down at level 0.
    const cv::Rect rect[] = {{4, 1, 320, 240}, {4, 4, 160, 120}, {4, 4, 80, 60}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(data.m_levelSize[i], level[i]) << i;
        EXPECT_EQ(data.m_paddedSize[i], padded[i]) << i;
        EXPECT_EQ(data.m_levelRect[i], rect[i]) << i;
    }
    EXPECT_EQ(data.m_levelCount, 3);
    // Full-width images shrink in height only: 960 / 4 = 240 rows, with the 1280 columns kept.
    EXPECT_EQ(data.m_leftFullWidth.size(), cv::Size(1280, 240));
    EXPECT_EQ(data.m_rightLogSobel.size(), cv::Size(1280, 240));
    EXPECT_EQ(data.m_leftPyramid[1].size(), cv::Size(160, 120));
    EXPECT_TRUE(data.m_leftPyramid[2].empty());
    EXPECT_EQ(data.m_leftSignatureB[0].size(), cv::Size(320, 240));
    // Level 0 is the interior of a replicated buffer.
    EXPECT_EQ(data.m_leftPadded[0].at<cv::Vec3b>(0, 0), data.m_leftPyramid[0].at<cv::Vec3b>(0, 0));
    // The last padded pixel lies beyond the image in both directions, so it repeats the image's
    // last pixel.
    EXPECT_EQ(data.m_leftPadded[0].at<cv::Vec3b>(241, 327), data.m_leftPyramid[0].at<cv::Vec3b>(239, 319));
    // Without rectification the source is shared, not copied.
    EXPECT_EQ(data.m_leftRectified.data, data.m_leftSource.data);
    EXPECT_EQ(data.m_horizonState, FrameRecord::HORIZON_NOT_COMPUTED);

    // The geometry is computed once; a second frame keeps it.
    frame(480, 640);
    data.m_leftPyramid[1] = cv::Mat();
    ASSERT_THROW(module.ProcessFrame(&data), cv::Exception);  // 640-wide images do not fit the 1280 geometry
    EXPECT_EQ(data.m_levelSize[0], cv::Size(320, 240));
}

TEST_F(PreProcessFixture, SlowPathAndUnbuiltLevels) {
    ORVStereoPreProcessModule module("Preprocessor", Flags{true, false, false}, Flags{true, false, false},
                                     Flags{true, false, false}, false, true);
    // A factor of 3 does not divide 1280, and the level width is rounded down: 1280 / 3 gives 426,
    // while 960 / 3 is exactly 320.
    setParam(module, StereoParams::InputImgRescale, 3.0);
    frame(960, 1280);
    // A leftover image is planted in a level that is switched off; it must be released so that
    // later stages cannot mistake it for current data.
    data.m_leftPyramid[1] = texture(4, 4, 3);
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(data.m_leftPyramid[0].size(), cv::Size(426, 320));
    EXPECT_EQ(data.m_leftFullWidth.size(), cv::Size(1280, 320));
    EXPECT_TRUE(data.m_leftPyramid[1].empty());
    EXPECT_TRUE(data.m_rightPyramid[2].empty());
    // The full-width border: 16 replicated pixels beyond each edge.
    const cv::Mat& fw = data.m_leftFullWidth;
    cv::Size whole;
    cv::Point at;
    // locateROI reports the allocation behind the view: 1280 + 2 * 16 = 1312 by 320 + 2 * 16 =
    // 352, with the image starting at (16, 16).
    fw.locateROI(whole, at);
    EXPECT_EQ(whole, cv::Size(1312, 352));
    EXPECT_EQ(at, cv::Point(16, 16));
    EXPECT_EQ(data.m_leftFullWidthBuffer.at<cv::Vec3b>(0, 0), fw.at<cv::Vec3b>(0, 0));
    EXPECT_EQ(data.m_leftFullWidthBuffer.at<cv::Vec3b>(351, 1311), fw.at<cv::Vec3b>(319, 1279));

    // The next key frame's border replicates its own edges, not the last frame's.
    data.m_bKeyFrame = true;
    // A flat 200 differs from the random first frame, so a border value left from that frame would
    // show.
    data.m_leftSource = cv::Mat(960, 1280, CV_8UC3, cv::Scalar::all(200));
    data.m_rightSource = cv::Mat(960, 1280, CV_8UC3, cv::Scalar::all(200));
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(data.m_leftFullWidth.data, fw.data) << "the same buffer, written again";
    EXPECT_EQ(data.m_leftFullWidthBuffer.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 200, 200));
    EXPECT_EQ(data.m_leftFullWidthBuffer.at<cv::Vec3b>(351, 1311), cv::Vec3b(200, 200, 200));
    EXPECT_EQ(data.m_leftLogSobel.at<cv::Vec3b>(0, 0), data.m_leftLogSobel.at<cv::Vec3b>(160, 640))
        << "a flat picture has the same gradient at its edge as inside";
}

TEST_F(PreProcessFixture, SmootherBanksAreMadeOnceAndAgainAfterCleanUp) {
    ORVStereoPreProcessModule module("Preprocessor", Flags{true, false, false}, Flags{true, false, false},
                                     Flags{true, false, false}, false, false);
    setParam(module, StereoParams::InputImgRescale, 4.0);
    frame(96, 128);
    module.ProcessFrame(&data);
    // A plain pointer kept for comparing identity; the record goes on owning the bank.
    const auto* left = data.m_leftSmoothers[0].get();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(data.m_rightSmoothers[0], nullptr);
    EXPECT_FLOAT_EQ(left->lambda(), 50.0f);
    module.ProcessFrame(&data);
    // The same address means the bank was reused while the record still held it.
    EXPECT_EQ(data.m_leftSmoothers[0].get(), left);
    // Emptying the pointers leaves the state that a clean-up produces, and the next key frame must
    // fill them again.
    data.m_leftSmoothers[0].reset();
    data.m_rightSmoothers[0].reset();
    module.ProcessFrame(&data);
    // The check is for non-null, not for a new address, because the allocator may hand back the
    // memory just freed.
    EXPECT_NE(data.m_leftSmoothers[0], nullptr);
    EXPECT_NE(data.m_rightSmoothers[0], nullptr);
    EXPECT_EQ(data.m_leftSmoothers[1], nullptr);
}

// The previous results are 24 rows by 32 columns, which is 96 x 128 divided by 4, the level 0
// size. They are filtered in place during ProcessFrame, so the test reads the smoothed maps from
// the fields it filled.
TEST_F(PreProcessFixture, GhostingReductionSmoothsThePreviousResultsAlongTheNewGuides) {
    ORVStereoPreProcessModule module("Preprocessor", Flags{true, false, false}, Flags{true, false, false},
                                     Flags{true, false, false}, false, false);
    setParam(module, StereoParams::InputImgRescale, 4.0);
    setParam(module, StereoParams::GhostingReductionEnable, 1.0);
    // Flat new images: nothing in the guides holds the noise back.
    data.m_bKeyFrame = true;
    data.m_leftSource = cv::Mat(96, 128, CV_8UC3, cv::Scalar(90, 100, 110));
    data.m_rightSource = data.m_leftSource.clone();
    cv::Mat noisy(24, 32, CV_32F);
    cv::randu(noisy, -20.0, 0.0);
    // The clone keeps `noisy` unchanged as the reference for the spread before filtering.
    data.m_leftPrevDisparity[0] = noisy.clone();
    // Negating the noise changes its sign but not its deviation, so one `before` value serves both
    // sides.
    data.m_rightPrevDisparity[0] = -noisy;
    data.m_leftPrevConfidence[0] = cv::Mat(24, 32, CV_32F, cv::Scalar(1.0f));
    data.m_rightPrevConfidence[0] = cv::Mat(24, 32, CV_32F, cv::Scalar(1.0f));
    module.ProcessFrame(&data);
    cv::Scalar mean, before, after, afterRight;
    cv::meanStdDev(noisy, mean, before);
    cv::meanStdDev(data.m_leftPrevDisparity[0], mean, after);
    cv::meanStdDev(data.m_rightPrevDisparity[0], mean, afterRight);
    // Uniform noise over a span of 20 deviates by about 5.8, so the filtered map has to come in
    // below roughly 4.6.
    EXPECT_LT(after[0], 0.8 * before[0]);
    EXPECT_LT(afterRight[0], 0.8 * before[0]) << "the right side is filtered with the left";
    // With ghosting reduction on, the bank ends at lambda 20, against 50 in the test without it.
    EXPECT_FLOAT_EQ(data.m_leftSmoothers[0]->lambda(), 20.0f);
}

TEST_F(PreProcessFixture, RefusalsAndNonKeyFrames) {
    // Setting the fourth argument after the name is refused in the constructor, before any frame
    // is seen.
    EXPECT_THROW(ORVStereoPreProcessModule("p", Flags{true, false, false}, Flags{true, false, false},
                                           Flags{true, false, false}, true, false),
                 std::runtime_error);
    ORVStereoPreProcessModule module("Preprocessor", Flags{true, false, false}, Flags{true, false, false},
                                     Flags{true, false, false}, false, false);
    setParam(module, StereoParams::InputImgRescale, 4.0);
    // 962 = 4 * 240 + 2, so the height does not divide by the rescale factor.
    frame(962, 1280);
    // A try block is used because the message is compared too. ADD_FAILURE covers the case where
    // nothing is thrown, which would otherwise pass unnoticed.
    try {
        module.ProcessFrame(&data);
        ADD_FAILURE() << "962 rows accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bad input format in ImgResizing4");
    }
    // A rescale below 1 counts as 1 instead of dividing by zero.
    ORVCommonStereoData other;
    ORVStereoPreProcessModule unscaled("Preprocessor", Flags{true, false, false}, Flags{true, false, false},
                                       Flags{false, false, false}, false, false);
    setParam(unscaled, StereoParams::InputImgRescale, 0.0);
    other.m_bKeyFrame = true;
    other.m_leftSource = texture(24, 32, 1);
    other.m_rightSource = texture(24, 32, 2);
    ASSERT_TRUE(unscaled.ProcessFrame(&other));
    EXPECT_EQ(other.m_leftPyramid[0].size(), cv::Size(32, 24));

    ORVCommonStereoData idle;
    // The arbitrary 7 would be overwritten if the level geometry were computed, so its survival
    // shows that a non-key frame returns early and still reports success.
    idle.m_levelCount = 7;
    EXPECT_TRUE(module.ProcessFrame(&idle));
    EXPECT_EQ(idle.m_levelCount, 7);
    EXPECT_TRUE(idle.m_leftPyramid[0].empty());
    EXPECT_TRUE(module.SetParam(StereoParams::MeshMaxZ, &idle));
}

// The lookup tables map each pixel to its own coordinates and the homographies are identity, so
// rectification changes no content and results can be compared with the source directly.
// GoogleTest builds a new fixture for each test, so no record state carries over.
struct AlignFixture : ::testing::Test {
    ORVCommonStereoData data;

    AlignFixture() {
        data.m_bKeyFrame = true;
        data.m_bRectificationEnabled = true;
        data.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, 1280.0f);
        data.setCalibrationFloat(CalibrationBlock::SET0_HEIGHT, 960.0f);
        data.m_leftSource = texture(960, 1280, 1);
        data.m_rightSource = texture(960, 1280, 2);
        for (cv::Mat* map : {&data.m_rectLUT.left, &data.m_rectLUT.right}) {
            map->create(960, 1280, CV_32FC2);
            for (int y = 0; y < 960; ++y)
                for (int x = 0; x < 1280; ++x)
                    map->at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
        }
        data.m_leftHomography = data.m_rightHomography = cv::Matx33f::eye();
    }
};

TEST_F(AlignFixture, FastModePreparesOnlyEveryNthFrameOnceAligned) {
    ORVStereoAlignPreProcessModule module("Preprocessor_for_alignment", true, 0, 2);
    setParam(module, StereoParams::PreferSpeedEnable, 1.0);
    setParam(module, StereoParams::AlignmentFrameSkipInFastMode, 5.0);
    data.m_bAlignmentBootstrapped = true;
    std::string prepared;
    for (int index = 0; index <= 10; ++index) {
        data.m_alignmentFrameCount = index;
        // The level 0 image is the probe: it is released before each call, so finding it filled
        // means this frame was prepared.
        data.m_leftPyramid[0].release();
        module.ProcessFrame(&data);
        prepared += data.m_leftPyramid[0].empty() ? '-' : 'P';
    }
    // With a period of 5, indices 0, 5 and 10 are prepared, and index 1 as well; the other frames
    // are skipped.
    EXPECT_EQ(prepared, "PP---P----P");
    data.m_bAlignmentBootstrapped = false;
    // Index 3 was skipped in the loop above, but before alignment is bootstrapped the skip does
    // not apply.
    data.m_alignmentFrameCount = 3;
    data.m_leftPyramid[0].release();
    module.ProcessFrame(&data);
    EXPECT_FALSE(data.m_leftPyramid[0].empty());
    // A non-key frame is left alone before the skip test.
    data.m_bKeyFrame = false;
    // Index 5 would be due by the period, so the empty level can only come from the key-frame
    // test.
    data.m_alignmentFrameCount = 5;
    data.m_leftPyramid[0].release();
    module.ProcessFrame(&data);
    EXPECT_TRUE(data.m_leftPyramid[0].empty());
    // A period below 1 counts as 1: every frame.
    EXPECT_FALSE(ORVStereoAlignPreProcessModule::skipsFrame(7, 0));
}

TEST_F(AlignFixture, SizesForBothDivisors) {
    struct Case {
        int divisor;
        bool halfLevel;
        cv::Size rectified;
    };
    // A divisor below 1 rectifies at full size as 1 does (0 would divide the size by zero).
    for (const Case c : {Case{1, false, {1280, 960}}, Case{2, true, {640, 480}}, Case{0, false, {1280, 960}},
                         Case{-2, false, {1280, 960}}}) {
        SCOPED_TRACE(c.divisor);
        ORVStereoAlignPreProcessModule module("Preprocessor_for_alignment", c.halfLevel, 0, c.divisor);
        // The 3 x 3 image and the set flag are markers: they show afterwards whether this
        // configuration writes the full-width image and resets the sky masks.
        data.m_leftFullWidth = cv::Mat(3, 3, CV_8UC3, cv::Scalar(1, 2, 3));
        data.m_bSkyMasksValid = true;
        ASSERT_TRUE(module.ProcessFrame(&data));
        EXPECT_EQ(data.m_leftRectified.size(), c.rectified);
        cv::Size whole;
        cv::Point at;
        data.m_rightRectified.locateROI(whole, at);
        // The allocation is 1296 x 960 for every divisor, even when the visible image is 640 x
        // 480, so the rectified image is a view with a row step wider than its pixels.
        EXPECT_EQ(whole, cv::Size(1296, 960));
        // Both routes end at the same level 0 size: 1280 / 4 from full size, or 640 / 2 from the
        // half-size image.
        EXPECT_EQ(data.m_leftPyramid[0].size(), cv::Size(320, 240));
        // At divisor 1 or below the full-width image and zeroed sky masks are made and the valid
        // flag is cleared. At divisor 2 those fields stay as they were, and level 1 is built
        // instead.
        if (c.divisor <= 1) {
            EXPECT_EQ(data.m_leftFullWidth.size(), cv::Size(1280, 240));
            EXPECT_EQ(data.m_leftSkyMask[0].size(), cv::Size(320, 240));
            EXPECT_EQ(cv::countNonZero(data.m_rightSkyMask[0]), 0);
            EXPECT_FALSE(data.m_bSkyMasksValid);
        } else {
            EXPECT_EQ(data.m_leftFullWidth.size(), cv::Size(3, 3));
            EXPECT_EQ(data.m_leftPyramid[1].size(), cv::Size(160, 120));
            EXPECT_EQ(data.m_levelSize[1], cv::Size(160, 120));
            EXPECT_TRUE(data.m_bSkyMasksValid);
        }
        // The rectified image is the source itself through identity tables.
        const cv::Vec3b expected =
            c.divisor <= 1 ? data.m_leftSource.at<cv::Vec3b>(10, 20) : data.m_leftSource.at<cv::Vec3b>(20, 40);
        // At divisor 2 a rectified pixel takes the source at twice its coordinates, so (10, 20)
        // reads row 20, column 40.
        EXPECT_EQ(data.m_leftRectified.at<cv::Vec3b>(10, 20), expected);
    }
}

// The steps run one by one on the record that the last ProcessFrame call
// stored, here a non-key frame, which stores it and does nothing else.
TEST(PreProcessSteps, EachStepRunsAloneOnTheRecordOfTheLastCall) {
    ORVStereoPreProcessModule pre("Preprocessor", Flags{true, false, false}, Flags{true, false, false},
                                  Flags{true, false, false}, false, false);
    ORVStereoAlignPreProcessModule align("Preprocessor_for_alignment", true, 0, 1);
    // No ProcessFrame call has stored a record yet, so a step called alone must throw instead of
    // using a null record.
    EXPECT_THROW(pre.convertInput(), std::logic_error);
    EXPECT_THROW(align.RectifyFullResImgs(), std::logic_error);

    ORVCommonStereoData preData;
    ORVCommonStereoData alignData;
    for (ORVCommonStereoData* d : {&preData, &alignData}) {
        // The left input has four channels and the right three, so one record covers both the
        // converting and the sharing branch.
        cv::cvtColor(texture(8, 12, 3), d->m_leftInput, cv::COLOR_BGR2BGRA);
        d->m_rightInput = texture(8, 12, 4);
        d->m_leftSource = texture(16, 24, 5);
        d->m_rightSource = texture(16, 24, 6);
    }
    // Two separate records are stored, one per module, so the steps of one module cannot produce
    // the results expected of the other.
    pre.ProcessFrame(&preData);
    align.ProcessFrame(&alignData);
    pre.convertInput();
    align.convertInput();
    pre.RectifyFullResImgs();
    align.RectifyFullResImgs();
    for (const ORVCommonStereoData* d : {&preData, &alignData}) {
        cv::Mat bgr;
        cv::cvtColor(d->m_leftInput, bgr, cv::COLOR_BGRA2BGR);
        ASSERT_EQ(d->m_leftConverted.type(), CV_8UC3);
        EXPECT_EQ(cv::norm(d->m_leftConverted, bgr, cv::NORM_INF), 0.0);
        EXPECT_EQ(d->m_rightConverted.data, d->m_rightInput.data) << "a 3-channel input is shared";
        EXPECT_EQ(d->m_leftRectified.data, d->m_leftSource.data) << "no rectification: the source itself";
    }
    // The rescale has to be set before the geometry step, which divides the 24 x 16 source by it:
    // 12 x 8 at level 0, then 6 x 4.
    setParam(pre, StereoParams::InputImgRescale, 2.0);
    pre.InitSignatureAndPaddingParams();
    EXPECT_EQ(preData.m_levelSize[0], cv::Size(12, 8));
    EXPECT_EQ(preData.m_levelSize[1], cv::Size(6, 4));
}

}  // namespace
}  // namespace ORV_STEREO
